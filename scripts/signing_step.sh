#!/usr/bin/env bash
# Runs a signing step of the Windows build:  signing_step.sh TOOLS REFUSED_LOGINS SIGNER...
# The keys' passwords or the tokens' PINs are for the signers alone: ./vorka build keeps them out
# of the environment of Ninja and the compilers and hands them over in a private folder
# (VORKA_SIGNING_PASSWORDS, a file per variable, readable by its owner alone), from which this
# step puts them into the environment of the signer it starts. (A build run by hand, cmake
# --build, gives the signer the environment it has.) The signer logs in to a token through the
# login guard TOOLS/vorka-login-guard.so, which keeps the PINs a token refused in REFUSED_LOGINS
# and tries none of them again.
set -euo pipefail
tools=$1 refused_logins=$2
shift 2
if [ -n "${VORKA_SIGNING_PASSWORDS:-}" ]; then
    for name in VORKA_SIGN_KEY_PASSWORD VORKA_RDP_SIGN_KEY_PASSWORD; do
        unset "$name"
        if [ -f "$VORKA_SIGNING_PASSWORDS/$name" ]; then
            IFS= read -r -d '' "${name?}" < "$VORKA_SIGNING_PASSWORDS/$name" || true
            export "${name?}"
        fi
    done
    unset VORKA_SIGNING_PASSWORDS
fi
export VORKA_LOGIN_GUARD=$tools/vorka-login-guard.so VORKA_REFUSED_LOGINS=$refused_logins
exec "$@"
