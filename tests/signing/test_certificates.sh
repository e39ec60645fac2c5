# Throw-away certificates for the signing tests, sourced by them: a root, an intermediate and
# leaves signed by it, each made fresh in the test's own folder.

# new_key FILE NAME [ALGORITHM]: a private key in FILE for the certificate NAME: RSA 2048, or a
# P-256 key for "ec". An RSA key takes a good part of a second to make and the tests make about
# a hundred, so where the suite gives a folder for keys ($VORKA_TEST_KEYS, made for one run of the
# suite and removed with it) the key of each NAME is made there once and copied by every test
# that names a certificate so. The certificates of one test have distinct names, so their keys
# differ.
new_key() {
    local file=$1 name=$2 algorithm=${3:-rsa:2048}
    local make=(openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048)
    [ "$algorithm" != ec ] || make=(openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256)
    if [ -z "${VORKA_TEST_KEYS:-}" ]; then
        "${make[@]}" -out "$file" 2>/dev/null
        return
    fi
    local shared="$VORKA_TEST_KEYS/$name.${algorithm%%:*}.key"
    mkdir -p -m 700 "$VORKA_TEST_KEYS"
    # Tests that start at once want the same keys: one makes each, the others wait for it.
    (
        flock 9
        if [ ! -f "$shared" ]; then
            "${make[@]}" -out "$shared.made" 2>/dev/null
            mv "$shared.made" "$shared"
        fi
    ) 9> "$shared.lock"
    cp "$shared" "$file"
}

# make_root_and_intermediate DIR: DIR/root.pem (self-signed), DIR/intermediate.pem and keys.
make_root_and_intermediate() {
    local dir=$1
    new_key "$dir/root.key" root
    openssl req -x509 -key "$dir/root.key" -days 30 -subj "/CN=VORKA Test Root" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$dir/root.pem" 2>/dev/null
    new_key "$dir/intermediate.key" intermediate
    openssl req -new -key "$dir/intermediate.key" -subj "/CN=VORKA Test Intermediate" \
        -out "$dir/intermediate.csr" 2>/dev/null
    printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' > "$dir/intermediate.ext"
    openssl x509 -req -in "$dir/intermediate.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" -CAcreateserial \
        -days 30 -extfile "$dir/intermediate.ext" -out "$dir/intermediate.pem" 2>/dev/null
}

# make_leaf DIR NAME [NOT_BEFORE NOT_AFTER [EXTENDED_KEY_USAGE [KEY_ALGORITHM [COMMON_NAME]]]]:
# DIR/NAME.key and DIR/NAME.chain.pem (the leaf, then the intermediate). Dates as openssl ca
# takes them (YYYYMMDDHHMMSSZ); by default valid from yesterday for 20 days, for code signing
# ("none": no extended key usage at all), RSA ("ec" for an elliptic-curve key), named
# "VORKA Test Publisher NAME" (UTF-8 text).
make_leaf() {
    local dir=$1 name=$2
    local not_before=${3:-$(date -u -d yesterday +%Y%m%d%H%M%SZ)} not_after=${4:-$(date -u -d '+20 days' +%Y%m%d%H%M%SZ)}
    local usage=${5:-codeSigning} algorithm=${6:-rsa:2048} common_name=${7:-VORKA Test Publisher $2}
    new_key "$dir/$name.key" "$name" "$algorithm"
    openssl req -utf8 -new -key "$dir/$name.key" -subj "/O=VORKA Test/CN=$common_name" \
        -out "$dir/$name.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' > "$dir/$name.ext"
    [ "$usage" == none ] || echo "extendedKeyUsage=$usage" >> "$dir/$name.ext"
    # openssl x509 -req takes no start date: a minimal CA configuration sets both.
    mkdir -p "$dir/ca"
    : > "$dir/ca/index.txt"
    [ -f "$dir/ca/serial" ] || echo 1000 > "$dir/ca/serial"
    cat > "$dir/ca.cnf" <<CONFIG
[ca]
default_ca = test
[test]
dir = $dir/ca
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
organizationName = optional
commonName = supplied
CONFIG
    openssl ca -batch -config "$dir/ca.cnf" -cert "$dir/intermediate.pem" -keyfile "$dir/intermediate.key" \
        -startdate "$not_before" -enddate "$not_after" -extfile "$dir/$name.ext" -notext \
        -in "$dir/$name.csr" -out "$dir/$name.pem" 2>/dev/null
    cat "$dir/$name.pem" "$dir/intermediate.pem" > "$dir/$name.chain.pem"
}

# make_token DIR NAME PIN: a SoftHSM software token labelled "vorka" in DIR/token holding the
# key and certificate of the leaf DIR/NAME under the label NAME; exports SOFTHSM2_CONF and sets
# softhsm_module.
make_token() {
    local dir=$1 name=$2 pin=$3
    softhsm_module=/usr/lib/softhsm/libsofthsm2.so
    mkdir -p "$dir/token"
    echo "directories.tokendir = $dir/token" > "$dir/softhsm2.conf"
    export SOFTHSM2_CONF="$dir/softhsm2.conf"
    softhsm2-util --init-token --free --label vorka --pin "$pin" --so-pin "$pin$pin" >/dev/null
    add_to_token "$dir" "$name" "$pin" 01
}

# add_to_token DIR NAME PIN ID: the key and certificate of DIR/NAME on the token of make_token,
# under the label NAME and the object ID (hex).
add_to_token() {
    local dir=$1 name=$2 pin=$3 id=$4
    openssl pkcs8 -topk8 -nocrypt -in "$dir/$name.key" -outform DER -out "$dir/$name.key.der"
    openssl x509 -in "$dir/$name.pem" -outform DER -out "$dir/$name.der"
    local kind file
    for kind in privkey cert; do
        file="$dir/$name.key.der"
        [ "$kind" == privkey ] || file="$dir/$name.der"
        pkcs11-tool --module "$softhsm_module" --token-label vorka --login --pin "$pin" \
            --write-object "$file" --type "$kind" --id "$id" --label "$name" >/dev/null 2>&1
    done
    rm -f "$dir/$name.key.der"
}

# spy_on_logins LOG: the token of make_token reached through OpenSSL's PKCS#11 spy module, which
# writes every call to LOG; sets spy to the module to give the build. logins then counts the
# C_Login calls so far.
spy_on_logins() {
    export PKCS11SPY=$softhsm_module PKCS11SPY_OUTPUT=$1
    spy=/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so
}
logins() { grep -c '^[0-9]*: C_Login' "$PKCS11SPY_OUTPUT" 2>/dev/null || true; }
