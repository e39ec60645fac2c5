"""./vorka build: configures and builds both presets with the settings in force and those given
over them, verifies the result and puts it in force (build/current, then dist/).

The settings are checked before anything stores them, and the certificates and keys of signing
settings that did not make the build in force before anything is compiled (certificates.py). A
build with the settings in force is made in the pair of build folders that made the build in
force; one with new settings in the other pair, so that the pair in force stays as it is, with
nothing to rebuild (nothing to sign), when the new settings fail. A build folder is configured
again whenever its configuration differs from those settings or did not finish. Any step that
fails, and a build stopped by a signal, changes nothing any command reads. One build at a time:
the lock build/build.lock is held by the build's own process; build/step.lock by every process
its steps start, so that what a build killed outright left running is found, and stopped, by the
next one.
"""
import errno
import fcntl
import os
import re
import shutil
import signal
import sys
import tempfile
import time

import certificates
import packages
import processes
import publishing
import settings as provider_settings
import verification

PASSWORD_VARIABLES = ("VORKA_SIGN_KEY_PASSWORD", "VORKA_RDP_SIGN_KEY_PASSWORD")
# Room a build needs at the least: a step that failed with less left in its folder failed for it.
LEAST_ROOM = 4 * 1024 * 1024


class Failed(Exception):
    """The build failed; its exit status."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def say(line, stream=sys.stderr):
    """Writes LINE; a stream that closed (a pipe whose reader ended) stops no build."""
    try:
        stream.write(line + "\n")
        stream.flush()
    except (BrokenPipeError, OSError, ValueError):
        pass


def show_refusal(output):
    """The lines of a failed step that name its cause: ./vorka build's own refusals, the signers'
    errors and warnings (vorka-rdp-sign, sign.sh with osslsigncode's line), each once (both exes
    are signed at the same time, and fail alike); all of the output when it has none (a
    compiler's error in the sources)."""
    causes = [line for line in output.split("\n")
              if re.match(r"(vorka build|error|warning): |  osslsigncode: ", line)]
    causes = list(dict.fromkeys(causes))
    say("\n".join(causes) if causes else output.rstrip("\n"))


def step(argv, folder, env, step_lock, errors_only=False):
    """Runs a step of the build in FOLDER under the supervisor (processes.start), with
    build/step.lock held by all it starts; returns (exit status, its output, or its errors only)."""
    read_end, write_end = os.pipe()
    null = os.open(os.devnull, os.O_RDWR)
    try:
        supervised = processes.start(argv, env=env, cwd=folder, stdin=null, stdout=null if errors_only else write_end,
                                     stderr=write_end, lock_fd=step_lock)
    finally:
        os.close(write_end)
        os.close(null)
    chunks = []
    try:
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        status = processes.finish(supervised)
    except processes.Stopped:
        processes.stop(supervised)
        raise
    finally:
        os.close(read_end)
    return status, b"".join(chunks).decode(errors="replace")


def signing_passwords_folder(root, passwords):
    """Makes the private folder (mode 0700) under build/ through which the build hands the keys'
    passwords or the tokens' PINs (PASSWORDS: NAME: VALUE) to its signing steps, a file each
    (0600), and returns its path: scripts/signing_step.sh puts them into the environment of the
    signer it starts, and nothing else reads them. A folder a build killed outright left goes
    first; the caller removes this one when the build ends."""
    build = os.path.join(root, "build")
    for name in os.listdir(build):
        if name.startswith("signing-passwords."):
            shutil.rmtree(os.path.join(build, name), ignore_errors=True)
    folder = tempfile.mkdtemp(prefix="signing-passwords.", dir=build)
    for name, value in passwords.items():
        if value:
            made = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(made, "w", errors="surrogateescape") as password:
                password.write(value)
    return folder


def _holder_of(path):
    """The process that took the lock on PATH, as /proc/locks names it, when it still runs."""
    try:
        inode = os.stat(path).st_ino
        with open("/proc/locks") as locks:
            for line in locks:
                fields = line.split()
                if len(fields) > 5 and fields[1] == "FLOCK" and fields[5].endswith(":%d" % inode):
                    return int(fields[4])
    except (OSError, ValueError):
        pass
    return None


def take_lock(path, what):
    """Opens PATH and takes its exclusive lock, saying once whose WHAT is waited for; returns the
    descriptor, held for as long as this process runs."""
    lock = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    wait_for_lock(lock, path, what)
    return lock


def wait_for_lock(lock, path, what):
    """Takes the exclusive lock on PATH through its descriptor LOCK, saying once, when another
    process holds it, whose WHAT is waited for."""
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return
    except BlockingIOError:
        pass
    holder = _holder_of(path)
    started = processes.start_time(holder) if holder else None
    if started is not None:
        say("vorka: waiting for the %s of pid %d, started at %s"
            % (what, holder, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(started))))
    else:
        say("vorka: waiting for the %s that holds %s" % (what, path))
    fcntl.flock(lock, fcntl.LOCK_EX)


def _out_of_room(folder):
    """The folder that holds FOLDER when its file system has no room for a build left."""
    while not os.path.isdir(folder):
        folder = os.path.dirname(folder)
    room = os.statvfs(folder)
    return room.f_bavail * room.f_frsize < LEAST_ROOM


def build(root, caller, given, out, passwords):
    """The build; OUT is where its lines for the provider go, PASSWORDS the keys' passwords or
    the tokens' PINs (NAME: VALUE) for its signing steps alone. Raises Failed with the exit
    status when it fails, processes.Stopped when a signal stops it."""
    for setting in given:
        if not re.fullmatch(r"-D[^=]+=.*", setting, re.S):
            say("vorka build: expected -DNAME=VALUE, got: %s" % setting)
            raise Failed(2)
    given = provider_settings.absolute(caller, given)
    env = dict(os.environ)
    if not packages.ensure(root, out):
        raise Failed(1)
    if given:
        status, output = step(["cmake"] + given + ["-P", "cmake/CheckSettings.cmake"], root, env, None, errors_only=True)
        if status != 0:
            show_refusal(output)
            raise Failed(2)
    build_folder = os.path.join(root, "build")
    try:
        os.makedirs(build_folder, exist_ok=True)
        lock = take_lock(os.path.join(build_folder, "build.lock"), "build")
    except OSError as error:
        say("vorka build: build/build.lock cannot be written: is build/ yours? (%s)" % error.strerror)
        raise Failed(1)
    try:
        # What a build killed outright left running holds build/step.lock: it is stopped first.
        step_lock_path = os.path.join(build_folder, "step.lock")
        step_lock = os.open(step_lock_path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        signing_passwords = None
        try:
            processes.end_holders(step_lock, step_lock_path)
            signing_passwords = signing_passwords_folder(root, passwords)
            _build_locked(root, given, out, env, step_lock, signing_passwords)
        finally:
            os.close(step_lock)
            if signing_passwords:
                shutil.rmtree(signing_passwords, ignore_errors=True)
    finally:
        # The command that built goes on reading the build in force: other builds need not wait.
        os.close(lock)


def _login_guard(folder):
    guard = os.path.join(folder, "vorka-login-guard.so")
    return guard if os.path.isfile(guard) else None


def _check_signing(root, values, signing_passwords, guard, current):
    """Refuses the signing settings VALUES, naming each problem, when certificates.problems finds
    any; a key on a token is tried through the login guard GUARD (none: not tried)."""
    found = certificates.problems(root, values, signing_passwords, guard)
    if found:
        for problem in found:
            say("vorka build: " + problem)
        if current:
            say("vorka build: nothing was changed; the build in force stays, in dist/ too")
        raise Failed(2)


def _build_locked(root, given, out, env, step_lock, signing_passwords):
    """The build, under build/build.lock, with STEP_LOCK the descriptor of build/step.lock and
    SIGNING_PASSWORDS the folder of the passwords for the signing steps."""
    publishing.remove_partial(root)

    names = provider_settings.known_settings(root)
    values = provider_settings.wanted(root, given, names)
    current = publishing.in_force(root)
    pair = "build"
    if current and os.path.isfile(os.path.join(current, "folders")):
        with open(os.path.join(current, "folders")) as folders:
            pair = folders.read().strip()
    in_force_pair = pair
    if current and os.path.isfile(os.path.join(current, "settings")):
        in_force_values = provider_settings.read_lines(os.path.join(current, "settings"))
        if in_force_values != {name: value for name, value in values.items() if name.startswith("VORKA_")}:
            pair = "build/aside" if pair == "build" else "build"
    suffix = "-aside" if pair == "build/aside" else ""
    os.makedirs(os.path.join(root, "build"), exist_ok=True)
    arguments = provider_settings.arguments(values, names)
    jobs = str(os.cpu_count() or 2)
    # Settings that did not make the build in force are checked before anything is compiled. A key
    # on a token is tried through the login guard of the build in force; in a clone's first build,
    # through the native build's, before the Windows build signs.
    checked = current and pair == in_force_pair and all(
        provider_settings.configured_with(publishing.build_folder(root, pair, preset), values, names) for preset in ("native", "windows"))
    guard = _login_guard(current) if current else None
    failure = None
    for preset in ("native", "windows"):
        folder = publishing.build_folder(root, pair, preset)
        if not checked and (preset == "native" or not guard):
            _check_signing(root, values, signing_passwords, guard or _login_guard(publishing.build_folder(root, pair, "native")), current)
        if not provider_settings.configured_with(folder, values, names):
            fresh = ["--fresh"] if provider_settings.made_by_another_generator(folder) else []
            status, output = step(["cmake", "--preset", preset + suffix] + fresh + arguments, root, env, step_lock,
                                  errors_only=True)
            if status != 0:
                failure = (folder, output)
                break
        # Ninja itself, in the folder, as cmake --build would run it: a build with nothing to do
        # then starts one program, not two.
        build_env = dict(env, VORKA_SIGNING_PASSWORDS=signing_passwords)
        status, output = step(["ninja", "-j", jobs], folder, build_env, step_lock)
        if status != 0:
            failure = (folder, output)
            break
    if failure:
        folder, output = failure
        if _out_of_room(folder):
            say("vorka build: %s in %s: the build needs more room there" % (os.strerror(errno.ENOSPC), folder))
        else:
            show_refusal(output)
        if current:
            say("vorka build: nothing was changed; the build in force stays, in dist/ too")
        try:
            publishing.fill_dist(root, lambda line: None)
        except publishing.Refused:
            pass
        raise Failed(1)

    configured = provider_settings.of_folder(publishing.build_folder(root, pair, "windows"), names)
    published = False
    try:
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, processes.STOP_SIGNALS)
        try:
            published = publishing.put_in_force(root, pair, provider_settings.as_lines(configured),
                                                lambda folder: verification.verify(folder, configured))
            publishing.fill_dist(root, lambda line: say(line, out))
        except publishing.Refused as refusal:
            say("vorka build: %s; the build in force stays" % refusal)
            raise Failed(1)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
        # The connection files' signers of this clone's signed builds, kept through failed builds
        # and a removed build/.
        signer = os.path.join(publishing.build_folder(root, pair, "windows"), "connection-file-signer.txt")
        if os.path.isfile(signer):
            signers = os.path.join(root, "connection-file-signers.txt")
            known = publishing.contents(signers)
            status = processes.run([os.path.join(root, "build", "current", "vorka-provider"), "remember-signer",
                                    signer, signers], env=env, alone=True)
            if status != 0:
                raise Failed(1)
            if publishing.contents(signers) != known:
                # The list is an input of the Windows build's configuration: the configuration
                # it changes is made here, not by the next command.
                step(["ninja", "-j", jobs], publishing.build_folder(root, pair, "windows"), env, step_lock)
    except processes.Stopped as stop:
        stop.published = published
        raise
    if published and os.path.isdir(os.path.join(root, "build", "last-good")):
        say("vorka build: build/last-good, a copy of an earlier build that this version no longer uses, may be removed")
    if published and os.path.isdir(os.path.join(root, "build", "aside")):
        say("vorka build: build/aside, the build folders of an earlier version that this one no longer uses, may be removed")
    publishing.remove_unread(root)
