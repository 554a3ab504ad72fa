#!/usr/bin/env bash
# Checks a published release against its source: that every signed exe and DLL in its zips
# carries a valid Authenticode signature, and that building the same commit again and attaching
# the published signatures gives every file of the release byte for byte.
#   scripts/verify-release.sh [--ca-file FILE] [--signer CERT] [--work DIR] DIST
# Exits 0 only when all of it holds.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: scripts/verify-release.sh [--ca-file FILE] [--signer CERT] [--work DIR] DIST
  DIST is a folder with a release as published: its zips, the *.signature.pem files and
  SHA256SUMS. The commit it was built from must be in this clone (git fetch it first).
  1. checks the files against SHA256SUMS;
  2. checks the signature of every exe and DLL in the zips with osslsigncode;
  3. builds that commit again with scripts/release.sh, attaching the published signatures to
     its own unsigned exes, and compares every file with DIST, byte for byte.
  --ca-file FILE  the certificate authorities to trust, for the signer and the timestamp
                  (default: the system's, /etc/ssl/certs/ca-certificates.crt)
  --signer CERT   a PEM certificate: the signer must be this one, not just any the
                  authorities trust
  --work DIR      build in DIR/source and keep it, so that the next check is quick
                  (default: a temporary folder, deleted afterwards)
TEXT
}

ca_file=/etc/ssl/certs/ca-certificates.crt signer='' work='' dist=''
while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --ca-file | --signer | --work)
            (($# >= 2)) || { echo "verify-release.sh: $1 needs a value" >&2; usage >&2; exit 2; }
            case $1 in
                --ca-file) ca_file=$(realpath "$2") ;;
                --signer) signer=$(realpath "$2") ;;
                --work) work=$(realpath -m "$2") ;;
            esac
            shift 2
            ;;
        -*) echo "verify-release.sh: unknown option: $1" >&2; usage >&2; exit 2 ;;
        *)
            [ -z "$dist" ] || { echo "verify-release.sh: one DIST only" >&2; usage >&2; exit 2; }
            dist=$1
            shift
            ;;
    esac
done
[ -n "$dist" ] || { usage >&2; exit 2; }
dist=$(realpath "$dist")
source "$(dirname "$0")/common.sh"
install_missing git zip unzip openssl osslsigncode

failures=0
fail() { echo "verify-release: $*" >&2; failures=$((failures + 1)); }
stop() { echo "verify-release: $*" >&2; echo "verify-release: FAILED: $dist is not what its source gives" >&2; exit 1; }

[ -f "$dist/SHA256SUMS" ] || stop "$dist has no SHA256SUMS"
[ -f "$ca_file" ] || stop "no certificate file $ca_file"
if [ -z "$work" ]; then
    work=$(mktemp -d)
    on_exit() { rm -rf "$work"; }
fi
mkdir -p "$work"

echo "== $dist: SHA256SUMS"
(cd "$dist" && sha256sum --check --strict SHA256SUMS) || stop "files of $dist do not match its SHA256SUMS"
mapfile -t listed < <(sed 's/^[0-9a-f]\{64\}  //' "$dist/SHA256SUMS")

# The commit is written in each zip's README.txt.
commit=
for name in "${listed[@]}"; do
    [[ $name == *.zip ]] || continue
    commit=$(unzip -p "$dist/$name" README.txt 2>/dev/null | tr -d '\r' | grep -Eo '\b[0-9a-f]{40}\b' | head -n 1 || true)
    [ -n "$commit" ] && break
done
[ -n "$commit" ] || stop "no README.txt in the zips of $dist names the commit"
git -C "$ROOT" cat-file -e "$commit^{commit}" 2>/dev/null ||
    stop "commit $commit is not in $ROOT (git fetch it first)"
echo "built from commit $commit"

# Every signed file's signature, checked; and gathered as release.sh attaches them: the
# published one for each Brimstad.exe, the embedded ones for the kits' programs.
signatures="$work/signatures"
published="$work/published"
rm -rf "$signatures" "$published"
signed=no
for name in "${listed[@]}"; do
    [[ $name == *.signature.pem ]] && signed=yes
done
echo "== signatures (trusting $ca_file${signer:+, signer $signer})"
for name in "${listed[@]}"; do
    [[ $name == *.zip ]] || continue
    stem=${name%.zip}
    mkdir -p "$published/$stem" "$signatures/$stem"
    unzip -q "$dist/$name" -d "$published/$stem"
    while IFS= read -r file; do
        case $file in *.exe | *.dll) ;; *) continue ;; esac
        path="$published/$stem/$file"
        report="$work/signature-check.txt"
        if osslsigncode extract-signature -pem -in "$path" -out "$signatures/$stem/$file.pem" >"$report" 2>&1; then
            if [ "$signed" = no ]; then
                fail "$name: $file is signed, but the release publishes no signature"
                continue
            fi
        else
            rm -f "$signatures/$stem/$file.pem"
            [ "$signed" = no ] || fail "$name: $file is not signed"
            continue
        fi
        status=0
        osslsigncode verify -CAfile "$ca_file" -TSA-CAfile "$ca_file" -in "$path" >"$report" 2>&1 || status=$?
        # osslsigncode 2.9 answers "Succeeded" even when the timestamp fails to verify.
        if ((status != 0)) || ! grep -qx 'Signature verification: ok' "$report" ||
            grep -q 'Timestamp Server Signature verification: failed' "$report"; then
            fail "$name: the signature of $file does not verify:"
            grep -E 'Error|error:|verification: failed|MISMATCH|mismatch' "$report" | sort -u | sed 's/^/    /' >&2
            continue
        fi
        # The signer: the first certificate under "Signer's certificate".
        subject=$(awk '/^Signer.s certificate:/ { on = 1 } on && /Subject:/ { sub(/.*Subject: /, ""); print; exit }' "$report")
        serial=$(awk '/^Signer.s certificate:/ { on = 1 } on && /Serial :/ { print $3; exit }' "$report")
        if [ -n "$signer" ]; then
            expected=$(openssl x509 -noout -serial -in "$signer" | cut -d= -f2)
            if [ "${serial:-}" != "$expected" ]; then
                fail "$name: $file is signed by $subject (serial $serial), not by $(openssl x509 -noout -subject -nameopt compat -in "$signer" | sed 's/^subject= *//') (serial $expected)"
                continue
            fi
        fi
        # osslsigncode 2.5 (Debian 12) and 2.9 (its backport) word the timestamp differently.
        stamp=$(sed -n -e 's/^[[:space:]]*Timestamp time: //p' -e 's/^The signature is timestamped: //p' "$report" |
            head -n 1)
        echo "$name: $file: signed by $subject, $([ -n "$stamp" ] && echo "timestamped $stamp" || echo "no timestamp")"
    done < <(unzip -Z1 "$dist/$name")
done
# A published signature must be the one in its zip.
for name in "${listed[@]}"; do
    [[ $name == *.signature.pem ]] || continue
    stem=${name%.signature.pem}
    if [ ! -f "$signatures/$stem/Brimstad.exe.pem" ]; then
        fail "$name: $stem.zip has no signed Brimstad.exe"
    elif ! cmp -s "$dist/$name" "$signatures/$stem/Brimstad.exe.pem"; then
        fail "$name is not the signature of Brimstad.exe in $stem.zip"
    else
        # What release.sh attaches: the published file itself.
        cp "$dist/$name" "$signatures/$stem/Brimstad.exe.pem"
    fi
done
((failures == 0)) || stop "$failures signature problems"
[ "$signed" = yes ] || echo "The release is not signed"

echo "== rebuilding $commit in $work/source"
if [ -d "$work/source/.git" ]; then
    git -C "$work/source" fetch -q "$ROOT" || true
else
    rm -rf "$work/source"
    git clone -q --no-checkout "$ROOT" "$work/source"
fi
git -C "$work/source" cat-file -e "$commit^{commit}" 2>/dev/null ||
    git -C "$work/source" fetch -q "$ROOT" "$commit" ||
    stop "could not fetch commit $commit from $ROOT into $work/source"
git -C "$work/source" checkout -q --detach "$commit"
release=("$work/source/scripts/release.sh" --keep-builds)
[ -d "$work/source/build/release" ] || release=("$work/source/scripts/release.sh")
if [ "$signed" = yes ]; then
    attend env -u BRIMSTAD_SIGN_PKCS12 -u BRIMSTAD_SIGN_PKCS11_MODULE BRIMSTAD_SIGNATURES="$signatures" "${release[@]}" >"$work/rebuild.log" 2>&1 ||
        { tail -n 20 "$work/rebuild.log" >&2; stop "the rebuild failed (all of its output in $work/rebuild.log)"; }
else
    attend env -u BRIMSTAD_SIGN_PKCS12 -u BRIMSTAD_SIGN_PKCS11_MODULE -u BRIMSTAD_SIGNATURES "${release[@]}" >"$work/rebuild.log" 2>&1 ||
        { tail -n 20 "$work/rebuild.log" >&2; stop "the rebuild failed (all of its output in $work/rebuild.log)"; }
fi

echo "== $dist against the rebuild"
for name in "${listed[@]}" SHA256SUMS; do
    if cmp -s "$dist/$name" "$work/source/dist/$name"; then
        echo "$name: identical"
    elif [ -f "$work/source/dist/$name" ]; then
        fail "$name differs from the rebuild's"
    else
        fail "$name is not in the rebuild"
    fi
done
((failures == 0)) || stop "$failures files differ"
echo "verify-release: $dist is what commit $commit gives, byte for byte${signer:+, signed by $subject}"
