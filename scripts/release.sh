#!/usr/bin/env bash
# The downloads for Windows users, built from the commit checked out: both architectures in
# fresh build folders, one zip each (Brimstad.exe and README.txt), one test kit each (the test
# programs and run-tests.cmd, made by scripts/kit.sh) and their SHA-256 checksums:
#   dist/Brimstad-<version>-x64.zip  dist/Brimstad-<version>-x86.zip
#   dist/Brimstad-<version>-tests-x64.zip  dist/Brimstad-<version>-tests-x86.zip  dist/SHA256SUMS
# With a code-signing key in the environment (see usage below), every exe and DLL is signed
# with Authenticode, and each Brimstad.exe's signature is also written on its own:
#   dist/Brimstad-<version>-x64.signature.pem  dist/Brimstad-<version>-x86.signature.pem
# An earlier dist/ is deleted first; the new one is assembled beside it and moved into place
# only when everything, signing included, has succeeded.
# The version is the CMake project version. Two unsigned runs on one commit give the same
# bytes, wherever the clone is and whenever it runs. A signature carries its own time, so a
# signed release is made again byte for byte by attaching the published signatures to a
# rebuild: BRIMSTAD_SIGNATURES, which scripts/verify-release.sh uses.
# It runs no tests: ./test.sh does.
set -euo pipefail
# The key's files may be named relative to where the command starts; common.sh moves to the root.
started_in=$PWD
source "$(dirname "$0")/common.sh"

usage() {
    cat <<'TEXT'
Usage: scripts/release.sh [--keep-builds]
  Builds the downloads from the commit checked out (the working tree must be clean) and
  writes them to dist/, deleting an earlier dist/. It runs no tests: run ./test.sh first.
  --keep-builds  build in build/release/ as left by the last run instead of fresh folders
                 (quicker; the test command uses it)

Signing, from the environment (never from the repository):
  BRIMSTAD_SIGN_PKCS12         a PKCS#12 file with the code-signing key and certificate
  BRIMSTAD_SIGN_PASSWORD_FILE  a file holding its password
  BRIMSTAD_TIMESTAMP_URL       an RFC 3161 timestamp server; without it the signatures
                               carry no timestamp and end with the certificate
  BRIMSTAD_SIGN_URL            the program's web page, shown with the signature
  Or, for a key in a PKCS#11 token (smart card, HSM), instead of BRIMSTAD_SIGN_PKCS12:
  BRIMSTAD_SIGN_PKCS11_MODULE  the token's PKCS#11 module (a .so file)
  BRIMSTAD_SIGN_PKCS11_KEY     the key's PKCS#11 URI (pkcs11:token=...;object=...)
  BRIMSTAD_SIGN_CERTS          a PEM file with its certificate first, then the chain
  BRIMSTAD_SIGN_PASSWORD_FILE  then holds the token's PIN
  No key: the release is not signed.
  BRIMSTAD_SIGNATURES          instead of a key: a folder of published signatures to attach
                               (<zip name without .zip>/<file>.pem), as verify-release.sh does
TEXT
}
keep_builds=
for argument in "$@"; do
    case $argument in
        -h | --help) usage; exit 0 ;;
        --keep-builds) keep_builds=1 ;;
        *) echo "release.sh: unknown argument: $argument" >&2; usage >&2; exit 2 ;;
    esac
done

install_missing git zip unzip openssl osslsigncode

fail() { echo "release.sh: $*; no dist/ was written" >&2; exit 1; }

if [ -n "$(git status --porcelain)" ]; then
    echo "release.sh: the working tree has changes; a release is built from a commit alone (commit or stash them first)" >&2
    exit 1
fi
commit=$(git rev-parse HEAD)
# Anything dated carries the commit's time.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH LC_ALL=C
umask 022
echo "release.sh builds and packs the release; it runs no tests (./test.sh runs them all)."

if [ -e dist ]; then
    echo "Deleting the earlier $ROOT/dist"
fi
rm -rf dist
[ -n "$keep_builds" ] || rm -rf build/release
# Everything is assembled here and becomes dist/ only when all of it has succeeded.
next=build/release/dist
rm -rf "$next"
mkdir -p "$next"

# How the exes are signed: with the maintainer's key (a PKCS#12 file, or a PKCS#11 token such as
# a smart card or a cloud HSM), with published signatures, or not at all. The key is checked
# before the long build, so that a wrong one stops the release at once.
sign_log="$ROOT/build/release/sign.log"
signing=none
path_of() { (cd "$started_in" && realpath -m "$1"); }
sources=0
for variable in BRIMSTAD_SIGNATURES BRIMSTAD_SIGN_PKCS12 BRIMSTAD_SIGN_PKCS11_MODULE; do
    [ -z "${!variable:-}" ] || sources=$((sources + 1))
done
((sources <= 1)) ||
    fail "set one of BRIMSTAD_SIGNATURES, BRIMSTAD_SIGN_PKCS12 and BRIMSTAD_SIGN_PKCS11_MODULE, not more"

# The signer's certificate, as Windows will judge it.
check_certificate() { # PEM
    local certificate=$1 starts key_usage
    subject=$(openssl x509 -noout -subject -nameopt oneline <<<"$certificate" | sed 's/^subject= *//')
    openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null ||
        fail "the certificate $subject expired on $(openssl x509 -noout -enddate <<<"$certificate" | cut -d= -f2)"
    starts=$(openssl x509 -noout -startdate <<<"$certificate" | cut -d= -f2)
    (($(date -d "$starts" +%s) <= $(date +%s))) || fail "the certificate $subject is not valid before $starts"
    openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | grep -q 'Code Signing' ||
        fail "the certificate $subject is not for code signing (its extended key usage has no Code Signing)"
    key_usage=$(openssl x509 -noout -ext keyUsage <<<"$certificate" 2>/dev/null || true)
    [ -z "$key_usage" ] || grep -q 'Digital Signature' <<<"$key_usage" ||
        fail "the certificate $subject does not allow digital signatures (key usage)"
}

if [ -n "${BRIMSTAD_SIGNATURES:-}" ]; then
    signatures=$(path_of "$BRIMSTAD_SIGNATURES")
    [ -d "$signatures" ] || fail "BRIMSTAD_SIGNATURES: no folder $signatures"
    signing=attach
    echo "Attaching the signatures in $signatures"
elif [ -n "${BRIMSTAD_SIGN_PKCS12:-}" ]; then
    key=$(path_of "$BRIMSTAD_SIGN_PKCS12")
    password=$(path_of "${BRIMSTAD_SIGN_PASSWORD_FILE:-}")
    [ -f "$key" ] || fail "BRIMSTAD_SIGN_PKCS12: no file $key"
    [ -n "${BRIMSTAD_SIGN_PASSWORD_FILE:-}" ] && [ -f "$password" ] ||
        fail "BRIMSTAD_SIGN_PASSWORD_FILE must name the file that holds the password of $key"
    # OpenSSL 3 opens files made by older tools (RC2 or 3DES) only with its legacy provider.
    pkcs12() { openssl pkcs12 -in "$key" -passin "file:$password" "$@" 2>/dev/null ||
        openssl pkcs12 -legacy -in "$key" -passin "file:$password" "$@" 2>/dev/null; }
    certificate=$(pkcs12 -nokeys -clcerts) ||
        fail "$key does not open with the password in $password (a wrong password, or not a PKCS#12 file)"
    [ -n "$certificate" ] || fail "$key holds no certificate"
    check_certificate "$certificate"
    [ "$(openssl x509 -noout -pubkey <<<"$certificate")" = \
        "$(pkcs12 -nocerts -nodes | openssl pkey -pubout 2>/dev/null)" ] ||
        fail "the key in $key is not the key of its certificate ($subject)"
    signer=(-pkcs12 "$key" -readpass "$password")
    signing=sign
elif [ -n "${BRIMSTAD_SIGN_PKCS11_MODULE:-}" ]; then
    # osslsigncode reaches the token through OpenSSL's pkcs11 engine, which loads the module.
    install_missing libengine-pkcs11-openssl
    module=$(path_of "$BRIMSTAD_SIGN_PKCS11_MODULE")
    [ -f "$module" ] || fail "BRIMSTAD_SIGN_PKCS11_MODULE: no file $module"
    [[ "${BRIMSTAD_SIGN_PKCS11_KEY:-}" == pkcs11:* ]] ||
        fail "BRIMSTAD_SIGN_PKCS11_KEY must be the key's PKCS#11 URI (pkcs11:token=...;object=...)"
    [ -n "${BRIMSTAD_SIGN_CERTS:-}" ] && certificates=$(path_of "$BRIMSTAD_SIGN_CERTS") && [ -f "$certificates" ] ||
        fail "BRIMSTAD_SIGN_CERTS must name a PEM file with the key's certificate and its chain"
    certificate=$(openssl x509 -in "$certificates" 2>/dev/null) ||
        fail "$certificates holds no PEM certificate"
    check_certificate "$certificate"
    signer=(-pkcs11module "$module" -certs "$certificates" -key "$BRIMSTAD_SIGN_PKCS11_KEY")
    if [ -n "${BRIMSTAD_SIGN_PASSWORD_FILE:-}" ]; then
        password=$(path_of "$BRIMSTAD_SIGN_PASSWORD_FILE")
        [ -f "$password" ] || fail "BRIMSTAD_SIGN_PASSWORD_FILE: no file $password"
        signer+=(-readpass "$password")
    fi
    signing=sign
else
    echo "No signing key (BRIMSTAD_SIGN_PKCS12 and BRIMSTAD_SIGN_PKCS11_MODULE are not set): the release is not signed"
fi
if [ "$signing" = sign ]; then
    echo "Signing with the key of $subject"
    [ -n "${BRIMSTAD_TIMESTAMP_URL:-}" ] || echo "BRIMSTAD_TIMESTAMP_URL is not set: the signatures carry no timestamp, and Windows stops trusting them when the certificate expires"
    [ -n "${BRIMSTAD_SIGN_URL:-}" ] || echo "BRIMSTAD_SIGN_URL is not set: the signatures name the program but give no web page"
fi

# Signs a PE file in place with the key, or attaches its published signature. In both cases the
# file keeps its bytes and gains a certificate table at its end, and a new PE checksum.
sign_file() { # file zip-name
    local file=$1 signed="$1.signed" name="${1##*/}"
    rm -f "$signed"
    case $signing in
        sign)
            osslsigncode sign "${signer[@]}" -h sha256 -n "Velnor Brimstad" \
                ${BRIMSTAD_SIGN_URL:+-i "$BRIMSTAD_SIGN_URL"} \
                ${BRIMSTAD_TIMESTAMP_URL:+-ts "$BRIMSTAD_TIMESTAMP_URL"} \
                -in "$file" -out "$signed" >"$sign_log" 2>&1 || {
                    grep -Ev '^(Failed|Succeeded|Connecting to .*)$|^[0-9A-F]{16}:error:' "$sign_log" | sed 's/^/  /' >&2
                    if [ -n "${BRIMSTAD_TIMESTAMP_URL:-}" ] && grep -Eqi 'timestamp|connect|curl|http' "$sign_log"; then
                        fail "signing $2/$name failed: the timestamp server $BRIMSTAD_TIMESTAMP_URL did not answer or refused"
                    fi
                    fail "signing $2/$name failed (osslsigncode's words above, all of them in $sign_log)"
                }
            ;;
        attach)
            local signature="$signatures/$2/$name.pem"
            [ -f "$signature" ] || fail "no published signature $signature for $2/$name"
            # It checks the result against the system's certificate authorities and says it
            # failed when they do not know the signer; whether the signature is trusted is for
            # verify-release.sh to judge, so only a missing file counts here.
            osslsigncode attach-signature -sigin "$signature" -in "$file" -out "$signed" >"$sign_log" 2>&1 || true
            [ -s "$signed" ] || fail "the signature $signature does not attach to $2/$name"
            ;;
    esac
    mv "$signed" "$file"
}

# A zip made again with its exes and DLLs signed: same files, same order.
sign_zip() { # zip
    local zip=$1 name folder files
    name=$(basename "$zip" .zip)
    folder="$ROOT/build/release/signing/$name"
    rm -rf "$folder" && mkdir -p "$folder"
    mapfile -t files < <(unzip -Z1 "$zip")
    unzip -q "$zip" -d "$folder"
    for file in "${files[@]}"; do
        case $file in *.exe | *.dll) sign_file "$folder/$file" "$name" ;; esac
    done
    reproducible_zip "$zip" "$folder" "${files[@]}"
}

for pair in x64:x86_64 x86:i686; do
    arch=${pair%%:*} preset=${pair#*:}
    out="build/release/$arch"
    echo "== $arch"
    # With the tests, for the kit; the program is built exactly as without them.
    cmake --preset "$preset" -B "$out" -DBRIMSTAD_TESTS=ON >/dev/null
    cmake --build "$out" -j "$(nproc)" --target Brimstad unit_tests system_tests form_tests \
        windows_tests sleeper planted dc_lookup >/dev/null
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")

    stage="$out/zip"
    rm -rf "$stage" && mkdir -p "$stage"
    cp "$out/Brimstad.exe" "$stage/"
    # Signed before README.txt gives its checksum; its signature is published on its own.
    if [ "$signing" != none ]; then
        sign_file "$stage/Brimstad.exe" "Brimstad-$version-$arch"
        osslsigncode extract-signature -pem -in "$stage/Brimstad.exe" \
            -out "$next/Brimstad-$version-$arch.signature.pem" >"$sign_log" 2>&1 ||
            fail "the signature of Brimstad.exe could not be extracted: $(tail -n 1 "$sign_log")"
    fi
    # The text for the user, from scripts/release-README.txt. Windows line ends and a UTF-8
    # byte-order mark: it opens right in any editor there, its French letters too.
    bits_en=$([ "$arch" = x64 ] && echo "64-bit (x64)" || echo "32-bit (x86)")
    bits_fr=$([ "$arch" = x64 ] && echo "64 bits (x64)" || echo "32 bits (x86)")
    exe_sha256=$(sha256sum <"$stage/Brimstad.exe" | cut -d' ' -f1)
    # Who signed, as Windows shows it: the signer certificate's common name. Read from the exe,
    # so that a signature attached by verify-release.sh gives the same text.
    if [ "$signing" = none ]; then
        signature_en="Brimstad.exe is not signed: Windows names no publisher, and SmartScreen may warn"
        signature_fr="Brimstad.exe n'est pas signé : Windows n'en nomme pas l'éditeur, et SmartScreen"
    else
        # (verify fails when the system does not trust the signer: only the name is wanted.)
        publisher=$({ osslsigncode verify -in "$stage/Brimstad.exe" 2>/dev/null || true; } |
            awk '/^Signer.s certificate:/ { on = 1 } on && /Subject:/ { print; exit }' |
            sed -n 's/.*\/CN=\([^/]*\).*/\1/p' | sed 's/[\/&]/\\&/g')
        [ -n "$publisher" ] || fail "the signer of Brimstad.exe has no common name"
        signature_en="Brimstad.exe is signed by $publisher (Properties > Digital\\r\\n  Signatures). SmartScreen may still warn while the publisher is new"
        signature_fr="Brimstad.exe est signé par $publisher (Propriétés > Signatures\\r\\n  numériques). SmartScreen"
    fi
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@BITS_EN@/$bits_en/g" \
            -e "s/@BITS_FR@/$bits_fr/g" -e "s/@EXE_SHA256@/$exe_sha256/g" -e "s/@COMMIT@/$commit/g" \
            -e "s/@SIGNATURE_EN@/$signature_en/g" -e "s/@SIGNATURE_FR@/$signature_fr/g" \
            -e 's/$/\r/' "$ROOT/scripts/release-README.txt"
    } >"$stage/README.txt"
    if grep -q '@[A-Z0-9_]*@' "$stage/README.txt"; then
        fail "README.txt has a placeholder left: $(grep -o '@[A-Z0-9_]*@' "$stage/README.txt" | head -n 1)"
    fi
    reproducible_zip "$ROOT/$next/Brimstad-$version-$arch.zip" "$stage" Brimstad.exe README.txt
    # The x86 kit carries the x86-64 sleeper, built just before. Its programs are signed too:
    # Smart App Control and WDAC block unsigned programs.
    kit="$ROOT/$next/Brimstad-$version-tests-$arch.zip"
    "$ROOT/scripts/kit.sh" "$arch" "$out" build/release/x64 "$kit" >/dev/null
    [ "$signing" = none ] || sign_zip "$kit"
done

(cd "$next" && sha256sum -- * >SHA256SUMS)
mv "$next" dist
echo "== $ROOT/dist"
cat dist/SHA256SUMS
