#!/usr/bin/env python3
"""PINs a token refused, remembered so that no build tries one of them again: a token locks after
a few refused PINs. The file holds one line per refused login, "SALT DIGEST", the digest over the
key, its PKCS#11 module and the PIN. A PIN is short, so the digest is scrypt's, slow to try PINs
against, never a plain hash. The PIN is read from the first of the environment variables
VARIABLE... that is set and not empty (VORKA_SIGN_KEY_PASSWORD when none is named), as the key's
signer reads it, never from a command line.

  refused_logins.py check FILE KEY MODULE [VARIABLE...]    fails, naming the key, when the login is in FILE
  refused_logins.py add FILE KEY MODULE [VARIABLE...]      notes the login in FILE

A login stays refused until the key, the module or the PIN differs; a token's PIN set anew to one
refused before is tried again once FILE is removed. A key that is not on a token (no pkcs11:
URI) has no login: nothing is checked or noted.
"""
import hashlib
import os
import sys


def pin_variable(variables):
    """The variable the signer takes the PIN from: the first one set and not empty."""
    return next((name for name in variables if os.environ.get(name)), variables[0])


def digest(salt, key, module, variables):
    login = "\n".join((key, module, os.environ.get(pin_variable(variables), "")))
    return hashlib.scrypt(login.encode(), salt=salt, n=2**15, r=8, p=1, maxmem=2**26).hex()


def refused(path, key, module, variables):
    try:
        with open(path) as records:
            lines = records.read().split("\n")
    except FileNotFoundError:
        return False
    for line in lines:
        fields = line.split()
        if len(fields) == 2 and digest(bytes.fromhex(fields[0]), key, module, variables) == fields[1]:
            return True
    return False


def main():
    command, path, key, module = sys.argv[1:5]
    variables = sys.argv[5:] or ["VORKA_SIGN_KEY_PASSWORD"]
    if not key.startswith("pkcs11:"):
        return 0
    if command == "check":
        if refused(path, key, module, variables):
            print("vorka build: the token refused the PIN in %s for %s before; it is not "
                  "tried again, so that the token does not lock: export the right PIN (or remove %s once "
                  "the token's PIN is that one)" % (pin_variable(variables), key, path), file=sys.stderr)
            return 1
    elif command == "add":
        if not refused(path, key, module, variables):
            salt = os.urandom(16)
            os.umask(0o077)
            with open(path, "a") as records:
                records.write("%s %s\n" % (salt.hex(), digest(salt, key, module, variables)))
    else:
        print("refused_logins.py: unknown command %s" % command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
