"""The signing settings of a build, checked before anything is compiled, with Debian's openssl.

Each signer's certificate file holds a certificate that is valid now (not expired, not yet valid)
and was issued for what it signs: code signing for the programs (VORKA_SIGN_CERTIFICATE), and for
the connection files an extended key usage the Remote Desktop client accepts and an RSA key. A key
file opens with its password and is the certificate's key. A key on a token is found there and is
the certificate's, through one login made by the login guard (vorka-login-guard.so), as the
signers make theirs: it tries no PIN the token refused before, and notes in build/refused-logins
the one it refuses. The passwords and PINs reach openssl through the build's private folder of
them (-passin file:), never on a command line or in an environment. A setting that names no file
(or no module) is left to the configuration, which names it; a key on a token with no PIN given,
or one that cannot be reached to log in (no token of the URI's label, a module that is none), to
the signers, which name the cause."""
import calendar
import collections
import os
import shutil
import tempfile
import time

import processes
import publishing

CODE_SIGNING = "1.3.6.1.5.5.7.3.3"
# The usages the Remote Desktop client accepts for a connection file's signer, as
# signing/connection_file_signing.cpp checks them: server authentication, code signing, and
# Microsoft's "RDP signing".
CONNECTION_FILE_USAGES = ("1.3.6.1.5.5.7.3.1", CODE_SIGNING, "1.3.6.1.4.1.311.54.1.1")
# openssl names the usages it knows by their long names, the others by their numbers.
USAGE_NAMES = {"TLS Web Server Authentication": "1.3.6.1.5.5.7.3.1", "Code Signing": CODE_SIGNING}
NO_CONNECTION_FILE_USAGE = ("has no extended key usage that the Remote Desktop client accepts for connection files "
                            "(server authentication 1.3.6.1.5.5.7.3.1, code signing 1.3.6.1.5.5.7.3.3, or "
                            "1.3.6.1.4.1.311.54.1.1)")


Signer = collections.namedtuple("Signer", "certificate_setting certificate key_setting key password_setting usages connection_files")


def _signer(prefix, values, password_folder, password_settings, usages, connection_files):
    # The first password given of PASSWORD_SETTINGS: the connection files' own key falls back to the
    # programs' one (one PIN for two keys on one token).
    given = [name for name in password_settings if os.path.isfile(os.path.join(password_folder, name))]
    return Signer(prefix + "_CERTIFICATE", values.get(prefix + "_CERTIFICATE", ""), prefix + "_KEY", values.get(prefix + "_KEY", ""),
                  (given or password_settings)[0], usages, connection_files)


def _signers(values, password_folder):
    """The signers the settings VALUES give: none for an unsigned build; the programs' one, and the
    connection files' own when it is set (else the programs' one signs them too)."""
    if not values.get("VORKA_SIGN_CERTIFICATE"):
        return []
    own = bool(values.get("VORKA_RDP_SIGN_CERTIFICATE"))
    found = [_signer("VORKA_SIGN", values, password_folder, ("VORKA_SIGN_KEY_PASSWORD",), (CODE_SIGNING,), not own)]
    if own:
        found.append(_signer("VORKA_RDP_SIGN", values, password_folder,
                             ("VORKA_RDP_SIGN_KEY_PASSWORD", "VORKA_SIGN_KEY_PASSWORD"), CONNECTION_FILE_USAGES, True))
    return found


def _openssl(arguments, work, env=None):
    """The exit status of openssl ARGUMENTS, run in the folder WORK with nothing to read; what it
    says goes nowhere (its results are the files it writes)."""
    null = os.open(os.devnull, os.O_RDWR)
    try:
        return processes.run(["openssl"] + arguments, env=without_trust_store(env or os.environ), cwd=work,
                             stdin=null, stdout=null, stderr=null, alone=True)
    finally:
        os.close(null)


def without_trust_store(env):
    """ENV for an openssl that reads certificates and keys but judges no chain: openssl x509 loads
    the system's trusted certificates at every start (some 40 ms of processor time), needed or not."""
    return dict(env, SSL_CERT_FILE=os.devnull)


def _read(path):
    return publishing.contents(path) or b""


def _when(text):
    """A date as openssl prints it with -dateopt iso_8601 ("2027-01-20 12:00:00Z"): seconds since
    the epoch, and the text as the signers say it ("2027-01-20 12:00 UTC")."""
    parts = time.strptime(text.strip(), "%Y-%m-%d %H:%M:%SZ")
    return calendar.timegm(parts), time.strftime("%Y-%m-%d %H:%M UTC", parts)


def _certificate_problem(signer, work):
    """What is wrong with the signer's certificate; None when it is fit. Leaves its public key in
    WORK/certificate.pub."""
    named = '%s "%s"' % (signer.certificate_setting, signer.certificate)
    info, public = os.path.join(work, "certificate.txt"), os.path.join(work, "certificate.pub")
    if _openssl(["x509", "-in", signer.certificate, "-noout", "-subject", "-nameopt", "RFC2253,-esc_msb,sep_comma_plus_space",
                 "-startdate", "-enddate", "-dateopt", "iso_8601", "-ext", "extendedKeyUsage", "-out", info], work) != 0 or \
            _openssl(["x509", "-in", signer.certificate, "-noout", "-pubkey", "-out", public], work) != 0:
        return "%s holds no PEM certificate" % named
    fields, usages, lines = {}, [], _read(info).decode(errors="replace").split("\n")
    for number, line in enumerate(lines):
        name, _, value = line.partition("=")
        if name in ("subject", "notBefore", "notAfter"):
            fields[name] = value
        elif line.startswith("X509v3 Extended Key Usage") and number + 1 < len(lines):
            usages = [USAGE_NAMES.get(usage.strip(), usage.strip()) for usage in lines[number + 1].split(",")]
    prefix = "%s: the certificate of %s" % (named, fields.get("subject", "?"))
    start, start_text = _when(fields["notBefore"])
    end, end_text = _when(fields["notAfter"])
    if start > time.time():
        return "%s is not valid before %s" % (prefix, start_text)
    if end <= time.time():
        return "%s expired on %s" % (prefix, end_text)
    if not any(usage in signer.usages for usage in usages):
        return prefix + (" has no extended key usage for code signing (%s)" % CODE_SIGNING if signer.usages == (CODE_SIGNING,)
                         else " " + NO_CONNECTION_FILE_USAGE)
    if signer.connection_files and _openssl(["rsa", "-pubin", "-in", public, "-noout"], work) != 0:
        return "%s holds no RSA key; the Remote Desktop client checks RSA signatures only" % prefix
    return None


def _mismatch(signer, work):
    if _read(os.path.join(work, "key.pub")) != _read(os.path.join(work, "certificate.pub")):
        return '%s "%s": the key does not belong to the certificate in %s' % (signer.key_setting, signer.key, signer.certificate_setting)
    return None


def _key_file_problem(signer, password_file, work):
    """What is wrong with the signer's key file; None when its password opens it and it is the
    certificate's key."""
    encrypted = b"ENCRYPTED" in _read(signer.key)
    if encrypted and not password_file:
        return "%s: the key %s needs its password, and the variable is empty or not set" % (signer.password_setting, signer.key)
    opened = ["pkey", "-in", signer.key, "-pubout", "-out", os.path.join(work, "key.pub")]
    if _openssl(opened + (["-passin", "file:" + password_file] if password_file else []), work) != 0:
        if encrypted:
            return "%s: the password does not open the key %s" % (signer.password_setting, signer.key)
        return '%s "%s" holds no PEM private key' % (signer.key_setting, signer.key)
    return _mismatch(signer, work)


def _token_problem(signer, module, pin_file, guard, refused_logins, work):
    """What is wrong with the signer's key on a token; None when the guard's one login found it and
    it is the certificate's key, or when what failed cannot be told without the signers (which
    name it)."""
    configuration, result = os.path.join(work, "engine.cnf"), os.path.join(work, "login-result")
    with open(configuration, "w") as written:
        written.write("openssl_conf = init\n[init]\nengines = engines\n[engines]\npkcs11 = pkcs11\n"
                      "[pkcs11]\nengine_id = pkcs11\nMODULE_PATH = %s\n" % guard)
    open(result, "w").close()
    env = dict(os.environ, OPENSSL_CONF=configuration, VORKA_LOGIN_GUARD_MODULE=module,
               VORKA_REFUSED_LOGINS=refused_logins, VORKA_LOGIN_RESULT=result)
    # Known by the public key it writes: the engine of Debian 12 may crash as the program ends
    # after a failed login.
    public = os.path.join(work, "key.pub")
    _openssl(["pkey", "-engine", "pkcs11", "-inform", "engine", "-in", signer.key, "-pubout", "-out", public,
              "-passin", "file:" + pin_file], work, env)
    login, _, label = _read(result).decode(errors="replace").partition("\n")
    token = 'the token "%s"' % label.strip() if label.strip() else "the token"
    if login == "CKR_PIN_INCORRECT":
        return "%s: %s refused the PIN for the key %s" % (signer.password_setting, token, signer.key)
    if login == "refused-before":
        return ("%s: %s refused this PIN before, for this key or another on it: it is not tried again, so that the token "
                "does not lock. Export the right PIN (once the token's PIN is set anew to this one, remove %s)"
                % (signer.password_setting, token, refused_logins))
    if login == "CKR_PIN_LOCKED":
        return ("%s: %s is locked: its PIN was refused too often. Its security officer unlocks it by setting its PIN anew "
                "(pkcs11-tool --module %s --login --login-type so --init-pin), or the token maker's tool does"
                % (signer.key_setting, token, module))
    if login and login != "CKR_OK":
        return "%s: %s refused the login (PKCS#11 error %s)" % (signer.password_setting, token, login)
    if not _read(public):
        # Logged in, and no such key; without a login (no token of that label, a module that is
        # none) the signers name the cause.
        return "%s: %s holds no private key %s" % (signer.key_setting, token, signer.key) if login else None
    return _mismatch(signer, work)


def problems(root, values, password_folder, guard):
    """What keeps the signing settings VALUES from signing, a line each, with the passwords in
    PASSWORD_FOLDER (building.signing_passwords_folder). A key on a token is tried through the
    login guard GUARD, and not at all when it is None."""
    found, done = [], set()
    refused_logins = os.path.join(root, "build", "refused-logins")
    work = tempfile.mkdtemp(prefix="check.", dir=password_folder)
    try:
        for signer in _signers(values, password_folder):
            if (signer.certificate, signer.key) in done or not os.path.isfile(signer.certificate):
                continue
            done.add((signer.certificate, signer.key))
            # The files each signer's check writes, in a folder of its own.
            signer_work = tempfile.mkdtemp(dir=work)
            password_file = os.path.join(password_folder, signer.password_setting)
            password_file = password_file if os.path.isfile(password_file) else None
            module = values.get("VORKA_SIGN_PKCS11_MODULE", "")
            on_token = signer.key.startswith("pkcs11:")
            problem = _certificate_problem(signer, signer_work)
            if problem is None and not on_token and os.path.isfile(signer.key):
                problem = _key_file_problem(signer, password_file, signer_work)
            elif problem is None and on_token and guard and os.path.isfile(module) and password_file:
                problem = _token_problem(signer, module, password_file, guard, refused_logins, signer_work)
            if problem and problem not in found:
                found.append(problem)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return found
