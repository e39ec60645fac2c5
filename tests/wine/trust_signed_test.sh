#!/usr/bin/env bash
# vorka-trust.exe of a signed build under Wine, its connection files signed by a self-issued
# end-entity certificate whose name stands only in subjectAltName (an empty subject), as a
# provider makes one for the connection files alone:
#   /add pins that publisher, named by its subjectAltName, and keeps every other entry.
# Usage: trust_signed_test.sh SOURCE_DIR   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/../copy_sources.sh"
source "$here/trust_registry.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

launcher_prepare
certificates="$work/certificates"
mkdir -p "$certificates"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/" -addext "subjectAltName=critical,DNS:vorka.example" \
    -addext basicConstraints=critical,CA:FALSE -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$certificates/publisher.key" -out "$certificates/publisher.pem" 2>/dev/null
fingerprint() { openssl x509 -in "$certificates/$1.pem" -noout -fingerprint "-$2" | sed 's/.*=//; s/://g'; }
sha1=$(fingerprint publisher sha1)
sha256=$(fingerprint publisher sha256)
ours="$sha1,sha256:$sha256"

copy_sources "$source_dir" "$work/build"
if ! { cmake -S "$work/build" --preset windows -DVORKA_HOST_TOOLS="$VORKA_HOST_TOOLS" \
           -DVORKA_SIGN_CERTIFICATE="$certificates/publisher.pem" -DVORKA_SIGN_KEY="$certificates/publisher.key" &&
       cmake --build "$work/build/build/windows" --target vorka-launcher vorka-trust --parallel "$(nproc)"; } > "$work/build.log" 2>&1; then
    echo "FAIL: the signed build: $(tail -20 "$work/build.log")" >&2
    exit 1
fi
trust="$work/build/build/windows/vorka-trust.exe"

# /add: the publisher by its subjectAltName, pinned in both forms beside an earlier entry.
other=1111111111111111111111111111111111111111
plant_value "$policy_key" TrustedCertThumbprints sz "$other"
status=0
wine "$trust" /add > "$work/add.txt" 2>/dev/null || status=$?
[ "$status" -eq 0 ] || fail "/add exits with $status: $(cat "$work/add.txt")"
grep -qF 'Издатель «DNS:vorka.example» теперь доверенный' "$work/add.txt" || fail "/add names the publisher: $(cat "$work/add.txt")"
[ "$(read_value "$policy_key" TrustedCertThumbprints)" == "$other,$ours" ] ||
    fail "the policy after /add: $(read_value "$policy_key" TrustedCertThumbprints)"

# The report: this build's file, signed by this publisher, named by Windows from its subjectAltName
# ("DNS Name=vorka.example", in the words of Windows' language).
VORKA_LAUNCHER="$work/build/build/windows/vorka-launcher.exe" launcher_run "VORKA_8\$Иван\$пароль\$.exe"
wine "$trust" > /dev/null 2>&1 || fail "the report run"
report="$desktop/vorka-trust-report.txt"
for line in "издатель файлов подключения: «DNS:vorka.example», SHA-1 $sha1" \
            "=vorka.example» (SHA-1 $sha1), издатель этой сборки; закреплён: да"; do
    grep -qF -- "$line" "$report" 2>/dev/null || fail "the report lacks: $line"$'\n'"$(cat "$report" 2>/dev/null)"
done

[ $failures -eq 0 ] || exit 1
echo "ok: vorka-trust.exe of a build signed by a self-issued certificate named in subjectAltName"
