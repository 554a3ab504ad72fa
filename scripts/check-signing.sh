#!/usr/bin/env bash
# Signed releases, proven with a throwaway certificate authority made here: a code-signing
# certificate it issued, one that is for web servers only, a timestamp server of our own
# (OpenSSL's RFC 3161 responder behind a local HTTP port), and a second authority with a key of
# its own. scripts/release.sh runs on a commit of the working tree as it is, and must:
#   stop at a wrong password, a certificate without the code-signing use and a timestamp server
#   that does not answer, each with its message and no dist/;
#   sign every exe and DLL with a timestamp, publish each Brimstad.exe's signature in SHA256SUMS,
#   and give exes that check-pe.sh passes and that open their window under Wine;
# removing a signature must give the test command's own unsigned build byte for byte, and
# attaching the published one to that build the signed exe. scripts/verify-release.sh must
# pass on that release, and fail on one whose exe was changed after signing and on one signed
# with the other key.
#   scripts/check-signing.sh [X86_64-BUILD I686-BUILD]     (build/x86_64 and build/i686)
# It runs inside the test command's Wine session (WINEPREFIX and DISPLAY set). The release's
# clone and builds stay in X86_64-BUILD/signing, so that a second run rebuilds only what changed.
set -euo pipefail
build64=$(realpath "${1:-build/x86_64}")
build32=$(realpath "${2:-build/i686}")
source "$(dirname "$0")/common.sh"
install_missing zip unzip openssl osslsigncode softhsm2 libengine-pkcs11-openssl
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "check-signing.sh: runs inside the test command's Wine session (WINEPREFIX and DISPLAY unset)" >&2
    exit 1
fi

work="$build64/signing"
pki="$work/pki"
source="$work/source"
dists="$work/dists"
mkdir -p "$work"
rm -rf "$pki" "$dists" "$work/run"
mkdir -p "$pki" "$dists" "$work/run"

failures=0
fail() { echo "check-signing: $*" >&2; failures=$((failures + 1)); }
echo "== signing ($(osslsigncode --version 2>/dev/null | head -n 1))"

# The throwaway authorities and their certificates, valid from now for a day.
cat >"$pki/extensions.cnf" <<'TEXT'
[code]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
[timestamping]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
TEXT
authority() { # name common-name
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$2" -keyout "$pki/$1.key" -out "$pki/$1.pem" \
        -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
issue() { # name authority extensions common-name
    openssl req -newkey rsa:2048 -nodes -subj "/O=Velnor test/CN=$4" -keyout "$pki/$1.key" -out "$pki/$1.csr" 2>/dev/null
    openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$2.pem" -CAkey "$pki/$2.key" -CAcreateserial -days 1 \
        -extfile "$pki/extensions.cnf" -extensions "$3" -out "$pki/$1.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$pki/$1.key" -in "$pki/$1.pem" -certfile "$pki/$2.pem" \
        -passout "file:$pki/password" -out "$pki/$1.p12"
}
printf 'throwaway password\n' >"$pki/password"
printf 'not the password\n' >"$pki/wrong-password"
authority ca "Brimstad throwaway test CA"
authority other-ca "Another throwaway CA"
issue code ca code "Brimstad test code signing"
issue server ca server "brimstad.test"
issue timestamping ca timestamping "Brimstad test timestamps"
issue other-code other-ca code "Someone else's code signing"
cat "$pki/ca.pem" "$pki/other-ca.pem" >"$pki/both-cas.pem"

# The timestamp server: each POSTed request goes to `openssl ts -reply`.
echo 01 >"$pki/timestamp-serial"
cat >"$pki/timestamps.cnf" <<TEXT
[tsa]
default_tsa = responder
[responder]
serial = $pki/timestamp-serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
TEXT
/usr/bin/python3 - "$pki" >"$pki/timestamp-port" 2>"$pki/timestamp-server.log" <<'PYTHON' &
import http.server
import subprocess
import sys

pki = sys.argv[1]


class Responder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(
            ["openssl", "ts", "-reply", "-config", pki + "/timestamps.cnf", "-queryfile", "/dev/stdin",
             "-signer", pki + "/timestamping.pem", "-inkey", pki + "/timestamping.key",
             "-chain", pki + "/ca.pem", "-out", "/dev/stdout"], input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Responder)
print(server.server_address[1], flush=True)
server.serve_forever()
PYTHON
for ((i = 0; i < 100; i++)); do [ -s "$pki/timestamp-port" ] && break; sleep 0.1; done
[ -s "$pki/timestamp-port" ] || { echo "check-signing: the timestamp server did not start" >&2; exit 1; }
timestamps="http://127.0.0.1:$(cat "$pki/timestamp-port")/"

# A commit of the working tree as it is, in a clone of its own: release.sh builds commits only.
# Files keep their times, so that the kept builds remake only what changed since the last run.
echo "== a commit of the working tree in $source"
mkdir -p "$source"
find "$source" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
git -C "$ROOT" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    xargs -0 cp -p --parents -t "$source"
(
    cd "$source"
    git init -q
    git add -A
    export GIT_AUTHOR_DATE GIT_COMMITTER_DATE
    GIT_AUTHOR_DATE="$(git -C "$ROOT" log -1 --format=%cI)" GIT_COMMITTER_DATE=$GIT_AUTHOR_DATE
    git -c user.name=check-signing -c user.email=check-signing@invalid commit -q -m "The working tree"
)

# release.sh in the clone with the given environment; its output in $work/release-output.log.
release() { # VARIABLE=value...
    attend env -u BRIMSTAD_SIGN_PKCS12 -u BRIMSTAD_SIGN_PASSWORD_FILE -u BRIMSTAD_TIMESTAMP_URL \
        -u BRIMSTAD_SIGN_URL -u BRIMSTAD_SIGNATURES -u BRIMSTAD_SIGN_PKCS11_MODULE \
        -u BRIMSTAD_SIGN_PKCS11_KEY -u BRIMSTAD_SIGN_CERTS "$@" "$source/scripts/release.sh" --keep-builds \
        >"$work/release-output.log" 2>&1
}
code_key=(BRIMSTAD_SIGN_PKCS12="$pki/code.p12" BRIMSTAD_SIGN_PASSWORD_FILE="$pki/password")
# A release that must stop: with its message, and no dist/.
refused() { # what message VARIABLE=value...
    local what=$1 message=$2 status=0
    shift 2
    release "$@" || status=$?
    if ((status == 0)); then
        fail "$what: release.sh succeeded"
    elif ! grep -qF "$message" "$work/release-output.log"; then
        fail "$what: release.sh did not say \"$message\":"
        tail -n 5 "$work/release-output.log" >&2
    elif [ -e "$source/dist" ]; then
        fail "$what: release.sh left a dist/"
    else
        echo "$what: refused, no dist/: $(grep -F "$message" "$work/release-output.log" | head -n 1)"
    fi
}

echo "== release.sh with keys it must refuse"
refused "a wrong password" "does not open with the password" \
    BRIMSTAD_SIGN_PKCS12="$pki/code.p12" BRIMSTAD_SIGN_PASSWORD_FILE="$pki/wrong-password"
refused "a certificate for web servers" "is not for code signing" \
    BRIMSTAD_SIGN_PKCS12="$pki/server.p12" BRIMSTAD_SIGN_PASSWORD_FILE="$pki/password"

echo "== release.sh signing with the test authority's key (builds kept in $source/build/release)"
if ! release "${code_key[@]}" BRIMSTAD_TIMESTAMP_URL="$timestamps" BRIMSTAD_SIGN_URL=https://brimstad.test/; then
    tail -n 20 "$work/release-output.log" >&2
    echo "check-signing: the signed release failed (all of its output in $work/release-output.log)" >&2
    exit 1
fi
grep -E '^(Signing with|No signing)' "$work/release-output.log" || true
mv "$source/dist" "$dists/good"
good="$dists/good"
cat "$good/SHA256SUMS"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$source/build/release/x64/CMakeCache.txt")

# Each program as a user unpacks it; the signed exe against the test command's own build.
for pair in x64:"$build64" x86:"$build32"; do
    arch=${pair%%:*} build=${pair#*:}
    folder="$work/run/$arch"
    mkdir -p "$folder"
    unzip -q "$good/Brimstad-$version-$arch.zip" -d "$folder"
    exe="$folder/Brimstad.exe"
    signature="$good/Brimstad-$version-$arch.signature.pem"
    grep -qE "  Brimstad-$version-$arch\.signature\.pem$" "$good/SHA256SUMS" ||
        fail "$arch: SHA256SUMS does not list the signature"

    echo "== osslsigncode verify: Brimstad-$version-$arch.zip's Brimstad.exe"
    status=0
    osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" -in "$exe" >"$folder/verify.txt" 2>&1 ||
        status=$?
    grep -E 'Subject:|Issuer :|Signing time:|Timestamp time:|timestamped:|description:|verification:|^Succeeded|^Failed' \
        "$folder/verify.txt" | sed 's/^[[:space:]]*/  /' | awk '!seen[$0]++'
    ((status == 0)) && grep -qx 'Signature verification: ok' "$folder/verify.txt" ||
        fail "$arch: the signature does not verify against the test authority"
    grep -qx 'Timestamp Server Signature verification: ok' "$folder/verify.txt" ||
        fail "$arch: the signature has no timestamp that verifies"
    grep -q 'Text description: Velnor Brimstad' "$folder/verify.txt" &&
        grep -q 'URL description: https://brimstad.test/' "$folder/verify.txt" ||
        fail "$arch: the signature does not carry the program's name and URL"
    grep -qx 'Message digest algorithm  : SHA256' "$folder/verify.txt" || fail "$arch: not signed with SHA-256"
    attend "$ROOT/scripts/check-pe.sh" "$exe" || fail "$arch: check-pe.sh refuses the signed exe"
    # Read whole before grep -q, which stops at the first match: under pipefail the writer it
    # leaves behind would fail the check by chance.
    grep -q "Brimstad.exe is signed by Brimstad test code signing" <<<"$(tr -d '\r' <"$folder/README.txt")" ||
        fail "$arch: README.txt does not name the signer"

    rm -f "$folder/unsigned.exe" "$folder/attached.exe"
    osslsigncode remove-signature -in "$exe" -out "$folder/unsigned.exe" >/dev/null
    if cmp -s "$folder/unsigned.exe" "$build/Brimstad.exe"; then
        echo "$arch: without its signature, the exe is $build/Brimstad.exe byte for byte"
    else
        fail "$arch: without its signature, the exe differs from $build/Brimstad.exe"
    fi
    osslsigncode attach-signature -sigin "$signature" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" \
        -in "$build/Brimstad.exe" -out "$folder/attached.exe" >"$folder/attach.txt" 2>&1 ||
        fail "$arch: the published signature does not attach to $build/Brimstad.exe"
    if cmp -s "$folder/attached.exe" "$exe"; then
        echo "$arch: the published signature attached to $build/Brimstad.exe gives the signed exe byte for byte"
    else
        fail "$arch: the published signature attached to $build/Brimstad.exe does not give the signed exe"
    fi

    # Every program of the kit is signed too.
    kit="$work/run/tests-$arch"
    unzip -q "$good/Brimstad-$version-tests-$arch.zip" -d "$kit"
    programs=0
    for program in "$kit"/*.exe "$kit"/*.dll; do
        programs=$((programs + 1))
        osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" -in "$program" >"$kit.verify" 2>&1 &&
            grep -qx 'Signature verification: ok' "$kit.verify" ||
            fail "$arch kit: ${program##*/} is not signed by the test authority's key"
    done
    echo "$arch kit: $programs programs checked"

    # A signed exe opens its window under Wine.
    (cd "$folder" && exec wine ./Brimstad.exe) >/dev/null 2>&1 </dev/null &
    pid=$!
    if wait_for_window "$pid" brimstad.exe; then
        echo "$arch: the signed Brimstad.exe opened its window under Wine"
        import -window root "$work/signed-$arch.png" 2>/dev/null || true
    else
        fail "$arch: the signed Brimstad.exe opened no window under Wine"
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done

# check-pe.sh must see data hidden beside a signature, which Authenticode itself does not cover:
# after the certificate table, and after the signature inside its entry (the checksum made right
# in both, so that only the hidden bytes are wrong).
echo "== check-pe.sh on signed exes with data hidden beside the signature"
/usr/bin/python3 - "$work/run/x64/Brimstad.exe" "$work/run" <<'PYTHON'
import struct
import sys

import pefile

signed, folder = sys.argv[1], sys.argv[2]
data = open(signed, "rb").read()
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def write(data, name, grow_table=0):
    pe = pefile.PE(data=bytes(data))
    pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size += grow_table
    pe.OPTIONAL_HEADER.CheckSum = 0
    fixed = pefile.PE(data=pe.write())
    fixed.OPTIONAL_HEADER.CheckSum = fixed.generate_checksum()
    open(folder + "/" + name, "wb").write(fixed.write())


write(data + b"appended", "appended.exe")
table = pefile.PE(data=data).OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].VirtualAddress
inside = bytearray(data + b"HIDDEN!!")
length = struct.unpack_from("<I", inside, table)[0]
struct.pack_into("<I", inside, table, length + 8)
write(inside, "inside.exe", grow_table=8)
PYTHON
for slip in "appended:bytes after the certificate table" "inside:bytes after the signature in the certificate entry"; do
    name=${slip%%:*} message=${slip#*:}
    output=$("$ROOT/scripts/check-pe.sh" "$work/run/$name.exe" 2>&1) && fail "check-pe.sh passes $name.exe"
    grep -qF "$message" <<<"$output" || fail "check-pe.sh on $name.exe does not say \"$message\": $output"
    echo "$name.exe: $output"
done

echo "== release.sh with a timestamp server that does not answer"
# A port that was just free, and is closed again.
closed=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
refused "a timestamp server that does not answer" "did not answer" \
    "${code_key[@]}" BRIMSTAD_TIMESTAMP_URL="http://127.0.0.1:$closed/"

echo "== verify-release.sh on the signed release"
verify() { # dist [options...]
    local dist=$1
    shift
    attend "$source/scripts/verify-release.sh" --work "$work" "$@" "$dist" >"$work/verify.log" 2>&1
}
if verify "$good" --ca-file "$pki/ca.pem" --signer "$pki/code.pem"; then
    grep -E 'identical|signed by|verify-release:' "$work/verify.log" | grep -v 'kit\|tests-' | sed 's/^/  /'
    grep -q "SHA256SUMS: identical" "$work/verify.log" || fail "verify-release.sh passed without comparing SHA256SUMS"
else
    tail -n 20 "$work/verify.log" >&2
    fail "verify-release.sh fails on the signed release"
fi

# Must fail: with its reason.
rejected() { # what message dist [options...]
    local what=$1 message=$2
    shift 2
    if verify "$@"; then
        fail "verify-release.sh passes $what"
    elif ! grep -qF "$message" "$work/verify.log"; then
        fail "verify-release.sh on $what did not say \"$message\":"
        tail -n 5 "$work/verify.log" >&2
    else
        echo "$what: verify-release.sh fails: $(grep -F "$message" "$work/verify.log" | head -n 1)"
    fi
}

# SHA256SUMS made anew, as someone who changed a file would.
checksums() { # dist
    (cd "$1" && rm SHA256SUMS && sha256sum -- * >"$work/run/SHA256SUMS" && mv "$work/run/SHA256SUMS" SHA256SUMS)
}

# One byte of the x64 Brimstad.exe changed after signing, the zip and SHA256SUMS made anew.
cp -r "$good" "$dists/changed"
changed="$work/run/changed"
mkdir -p "$changed"
unzip -q "$good/Brimstad-$version-x64.zip" -d "$changed"
/usr/bin/python3 - "$changed/Brimstad.exe" <<'PYTHON'
import sys

import pefile

path = sys.argv[1]
data = bytearray(open(path, "rb").read())
text = pefile.PE(data=bytes(data)).sections[0]
data[text.PointerToRawData + text.SizeOfRawData // 2] ^= 0xFF
open(path, "wb").write(data)
PYTHON
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct) \
    reproducible_zip "$dists/changed/Brimstad-$version-x64.zip" "$changed" Brimstad.exe README.txt
checksums "$dists/changed"
rejected "an exe changed after signing" "the signature of Brimstad.exe does not verify" \
    "$dists/changed" --ca-file "$pki/ca.pem"

# The zip's README.txt changed, which no signature covers: only the rebuild can tell.
cp -r "$good" "$dists/readme"
readme="$work/run/readme"
mkdir -p "$readme"
unzip -q "$good/Brimstad-$version-x64.zip" -d "$readme"
sed -i 's/certutil -hashfile/certutil -hashfile -v/' "$readme/README.txt"
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct) \
    reproducible_zip "$dists/readme/Brimstad-$version-x64.zip" "$readme" Brimstad.exe README.txt
checksums "$dists/readme"
rejected "a README.txt changed in a signed zip" "Brimstad-$version-x64.zip differs from the rebuild's" \
    "$dists/readme" --ca-file "$pki/ca.pem"

# The other key lives in a PKCS#11 token (SoftHSM's, in a folder of its own), as a maintainer's
# smart card or HSM would hold it.
echo "== release.sh signing with another authority's key, in a PKCS#11 token"
export SOFTHSM2_CONF="$pki/softhsm2.conf"
mkdir -p "$pki/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$pki/tokens" >"$SOFTHSM2_CONF"
printf '4711\n' >"$pki/pin"
softhsm2-util --init-token --free --label brimstad-test --pin 4711 --so-pin 1174 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$pki/other-code.key" -out "$pki/other-code.pk8"
softhsm2-util --import "$pki/other-code.pk8" --token brimstad-test --label other-code --id 01 --pin 4711 >/dev/null
cat "$pki/other-code.pem" "$pki/other-ca.pem" >"$pki/other-code-chain.pem"
if release BRIMSTAD_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so \
    BRIMSTAD_SIGN_PKCS11_KEY="pkcs11:token=brimstad-test;object=other-code;type=private" \
    BRIMSTAD_SIGN_CERTS="$pki/other-code-chain.pem" BRIMSTAD_SIGN_PASSWORD_FILE="$pki/pin" \
    BRIMSTAD_TIMESTAMP_URL="$timestamps"; then
    mv "$source/dist" "$dists/other-key"
    other="$work/run/other-key"
    mkdir -p "$other"
    unzip -q "$dists/other-key/Brimstad-$version-x64.zip" Brimstad.exe -d "$other"
    if osslsigncode verify -CAfile "$pki/other-ca.pem" -TSA-CAfile "$pki/ca.pem" -in "$other/Brimstad.exe" \
        >"$other/verify.txt" 2>&1 && grep -qx 'Signature verification: ok' "$other/verify.txt"; then
        echo "the token's key signed the release: its signature verifies against the other authority"
    else
        fail "the release signed through PKCS#11 does not verify against the other authority"
    fi
    rejected "a release signed with another authority's key" "does not verify" \
        "$dists/other-key" --ca-file "$pki/ca.pem"
    rejected "a release signed with another key than --signer" "is signed by" \
        "$dists/other-key" --ca-file "$pki/both-cas.pem" --signer "$pki/code.pem"
else
    tail -n 20 "$work/release-output.log" >&2
    fail "the release signed with another key failed"
fi

((failures == 0)) || exit 1
echo "check-signing: signed releases verify, rebuild byte for byte, and open under Wine"
