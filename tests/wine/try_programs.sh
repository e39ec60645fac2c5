# try_programs DIR NATIVE WINDOWS: DIR holds the programs ./vorka try takes from the build in
# force, here from the tests' own builds, so that a test of scripts/try.sh never reads the
# provider's: the provider's tool and the verifier from the native build folder NATIVE, the
# Windows helpers from the Windows build folder WINDOWS. Sourced by the tests of try.sh, which
# point VORKA_BUILD_IN_FORCE at DIR.
try_programs() {
    mkdir -p "$1"
    cp "$2/vorka-provider" "$2/vorka-rdp-sign" "$3/recording_standin.exe" "$3/credential_reader.exe" \
        "$3/box_reader.exe" "$1/"
}
