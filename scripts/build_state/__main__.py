"""The build's state for ./vorka: building, putting a build in force, and the commands that read it.

  build_state build [-DNAME=VALUE...]
  build_state issue|reissue|inspect|page|profiles|try|bench ARGS...

The commands that use the build build what is out of date first, and go on with the build in
force when that fails: the failure is reported, and nothing they read has changed (inspect reads
the build in force when there is one, and builds only when there is none). Each then reads one
build in force from start to end, held so that no build removes it meanwhile, and runs its
program without the keys' passwords.

Every process this program starts ends with it; stopped by a signal, it ends by that signal
(exit status 128 + the signal), and a stopped build says so.
"""
import os
import signal
import sys

# A command with nothing to build writes nothing: no compiled copies of these modules either.
sys.dont_write_bytecode = True

import building  # noqa: E402
import processes  # noqa: E402
import publishing  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PASSWORDS = {}


def reader_command(command, folder, arguments):
    """The program COMMAND runs over the build in force FOLDER, and its environment."""
    provider = os.path.join(folder, "vorka-provider")
    launcher = os.path.join(folder, "vorka-launcher.exe")
    env = dict(os.environ)
    if command == "issue":
        argv = [provider, "issue", "--launcher", launcher, "--out", os.path.join(ROOT, "dist")]
    elif command == "reissue":
        argv = [provider, "reissue", "--launcher", launcher]
    elif command == "inspect":
        argv = [provider, "inspect", "--current", launcher]
    elif command == "page":
        argv = [provider, "page", "--launcher", launcher, "--trust-tool", os.path.join(folder, "vorka-trust.exe"),
                "--page-files", os.path.join(ROOT, "page")]
    elif command == "profiles":
        argv = [provider, "profiles", "--signing", os.path.join(folder, "connection-file-signing.txt"),
                "--launcher", launcher]
    elif command == "build":
        # Every build, not only one that signs, says when its certificate ends soon.
        argv = [provider, "certificate-end", launcher]
    else:
        argv = [os.path.join(ROOT, "scripts", command + ".sh")]
        env["VORKA_BUILD_IN_FORCE"] = folder
    return argv + arguments, env


def hold_or_fail():
    try:
        return publishing.hold(ROOT)
    except publishing.Refused as refusal:
        building.say("vorka: %s" % refusal)
        sys.exit(1)


def signing_passwords():
    """The keys' passwords or the tokens' PINs, as ./vorka hands them over on the descriptor
    VORKA_PASSWORDS_FD names (two texts, each ended by a NUL), or from the environment of a caller
    that exported them; none of the programs started sees them but the build's signing steps."""
    passwords = {name: os.environ.pop(name, "") for name in building.PASSWORD_VARIABLES}
    descriptor = os.environ.pop("VORKA_PASSWORDS_FD", "")
    if descriptor.isdigit():
        with os.fdopen(int(descriptor), "rb") as handed:
            given = handed.read().split(b"\0")
        for name, value in zip(building.PASSWORD_VARIABLES, given):
            passwords[name] = value.decode(errors="surrogateescape")
    return passwords


def build_then_hold(given, out):
    """Builds, and holds the build in force; on a failed build, the one in force before."""
    try:
        building.build(ROOT, os.getcwd(), given, out, PASSWORDS)
    except building.Failed as failure:
        if out is sys.stdout:
            sys.exit(failure.status)
        held = hold_or_fail()
        if held is None:
            building.say("vorka: there is no build in force (build/current) to go on with")
            sys.exit(1)
        building.say("vorka: going on with the build in force")
        return held
    except processes.Stopped as stop:
        if getattr(stop, "published", False):
            building.say("vorka build: stopped by %s, with the new build in force" % signal.Signals(stop.signum).name)
        elif publishing.in_force(ROOT):
            building.say("vorka build: stopped by %s: nothing was changed; the build in force stays, in dist/ too"
                         % signal.Signals(stop.signum).name)
        else:
            building.say("vorka build: stopped by %s: nothing was put in force" % signal.Signals(stop.signum).name)
        raise
    held = hold_or_fail()
    if held is None:
        building.say("vorka: there is no build in force (build/current) to go on with")
        sys.exit(1)
    return held


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command, arguments = argv[0], argv[1:]
    global PASSWORDS
    PASSWORDS = signing_passwords()
    processes.stop_on_signals()
    if command == "build":
        # The build in force before this one, held to the end of the command (a build removes no
        # folder that a command reads): what a new signer of the programs means for its copies.
        earlier = hold_or_fail()
        held = build_then_hold(arguments, sys.stdout)
        arguments = []
        if earlier and earlier[0] != held[0]:
            processes.run([os.path.join(held[0], "vorka-provider"), "renewal",
                           os.path.join(earlier[0], "vorka-launcher.exe"), os.path.join(held[0], "vorka-launcher.exe")],
                          alone=True)
    elif command in ("issue", "reissue", "inspect", "page", "profiles", "try", "bench"):
        held = hold_or_fail() if command == "inspect" else None
        held = held or build_then_hold([], sys.stderr)
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, readers = held
    program, env = reader_command(command, folder, arguments)
    try:
        # The provider's tool needs no supervisor (its own children end with it); try and bench do.
        return processes.run(program, env=env, alone=program[0].endswith("/vorka-provider"))
    finally:
        # The last command to end removes the builds that nobody reads.
        os.close(readers)
        publishing.remove_unread(ROOT)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except processes.Stopped as stopped:
        processes.die_by(stopped.signum)
