"""The build in force: what every command reads.

build/current is a link to one folder under build/published that holds the few programs and
files the commands use, copied from the build folders once a build has succeeded and been
verified, the settings it was built with (its file "settings", a NAME=VALUE line each) and which
pair of build folders made it (its file "folders": build, for build/native and build/windows, or
build/aside, for build/aside-native and build/aside-windows). A build puts a new one in force by
swapping the link (a rename), so a build that fails or is stopped at any moment changes nothing
any command reads. Each command that reads it holds a shared lock on its file .readers from start
to end; a folder no longer in force goes once nobody holds that lock, removed by whichever
command ends last.
"""
import errno
import fcntl
import filecmp
import os
import shutil
import time

PUBLISHED_PROGRAMS = (
    "native/vorka-provider", "native/vorka-rdp-sign", "native/vorka-login-guard.so", "native/vorka-trust-list-bench",
    "windows/vorka-launcher.exe", "windows/vorka-trust.exe", "windows/vorka-launcher-unsigned.exe",
    "windows/vorka-launcher-polling.exe", "windows/recording_standin.exe", "windows/credential_reader.exe",
    "windows/box_reader.exe", "windows/bench_start_client.exe", "windows/bench_register_then_start_client.exe",
    "windows/bench_client_clock.exe", "windows/connection-file-signing.txt", "windows/build-record.txt")
# Without these there is no build to put in force; the others are there as the build makes them
# (the unsigned image and the signing summary only in a signed build).
REQUIRED_PROGRAMS = ("native/vorka-provider", "windows/vorka-launcher.exe", "windows/vorka-trust.exe")
# The programs of the build in force that dist/ holds for the provider.
DIST_PROGRAMS = ("vorka-launcher.exe", "vorka-trust.exe")


def build_folder(root, pair, preset):
    """The build folder of PRESET (native, windows) in the pair PAIR (build, build/aside). The aside
    pair lies beside the other at the same depth: the compilers' paths, which ccache takes relative
    to the build folder, are then the same in both, and one pair compiles nothing the other has."""
    return os.path.join(root, "build", preset if pair == "build" else "aside-" + preset)


def built(root, pair, program):
    """The file PROGRAM ("native/vorka-provider", ...) as the pair PAIR built it."""
    preset, name = program.split("/", 1)
    return os.path.join(build_folder(root, pair, preset), name)


class Refused(Exception):
    """What keeps a build from going into force, as one line."""


def in_force(root):
    """The folder of the build in force; None when there is none."""
    link = os.path.join(root, "build", "current")
    return os.path.realpath(link) if os.path.lexists(link) else None


def contents(path):
    """The bytes of the file PATH; None when it cannot be read."""
    try:
        with open(path, "rb") as held:
            return held.read()
    except OSError:
        return None


def _same_file(first, second):
    try:
        return filecmp.cmp(first, second, shallow=False)
    except OSError:
        return False


def _cause(error, folder):
    """An OSError as a cause that names where it happened: "No space left on device in build/"."""
    return "%s in %s" % (error.strerror or error, folder)


def changes(root, pair, settings_text):
    """True when the build in the pair PAIR is not what is in force."""
    current = in_force(root)
    if current is None:
        return True
    try:
        with open(os.path.join(current, "settings"), errors="surrogateescape") as held:
            if held.read() != settings_text:
                return True
        with open(os.path.join(current, "folders")) as held:
            if held.read().strip() != pair:
                return True
    except OSError:
        return True
    for program in PUBLISHED_PROGRAMS:
        made, published = built(root, pair, program), os.path.join(current, os.path.basename(program))
        if os.path.isfile(made) != os.path.lexists(published):
            return True
        if os.path.isfile(made) and not _same_file(made, published):
            return True
    return False


def put_in_force(root, pair, settings_text, verify):
    """Puts the build in the pair PAIR in force, once VERIFY(folder) has passed on the new folder
    made whole under build/published; returns True when it changed what is in force. Raises
    Refused naming the cause; the build in force then stays."""
    for program in REQUIRED_PROGRAMS:
        if not os.path.isfile(built(root, pair, program)):
            raise Refused("the build made no %s" % os.path.relpath(built(root, pair, program), root))
    if not changes(root, pair, settings_text):
        return False
    build = os.path.join(root, "build")
    name = "%s-%d" % (time.strftime("%Y%m%dT%H%M%S", time.gmtime()), os.getpid())
    partial = os.path.join(build, "published", name + ".partial")
    try:
        os.makedirs(os.path.join(build, "published"), exist_ok=True)
        shutil.rmtree(partial, ignore_errors=True)
        os.mkdir(partial)
        for file_name, text in (("settings", settings_text), ("folders", pair + "\n"), (".readers", "")):
            with open(os.path.join(partial, file_name), "w", errors="surrogateescape") as made:
                made.write(text)
        for program in PUBLISHED_PROGRAMS:
            made = built(root, pair, program)
            if os.path.isfile(made):
                shutil.copy2(made, partial)
    except OSError as error:
        shutil.rmtree(partial, ignore_errors=True)
        raise Refused("the build could not be put in force: %s" % _cause(error, "build/published"))
    try:
        verify(partial)
    except Refused:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    folder = os.path.join(build, "published", name)
    link = os.path.join(build, "current.new")
    try:
        os.rename(partial, folder)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.path.join("published", name), link)
        os.rename(link, os.path.join(build, "current"))
    except OSError as error:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(partial, ignore_errors=True)
        raise Refused("the build could not be put in force: build/current was not replaced: %s" % _cause(error, "build/"))
    return True


def remove_unread(root):
    """Removes the folders under build/published that are not in force and that no command reads,
    and any left half made by a build that died."""
    published = os.path.join(root, "build", "published")
    current = in_force(root)
    try:
        names = os.listdir(published)
    except OSError:
        return
    for name in names:
        folder = os.path.join(published, name)
        if not os.path.isdir(folder) or os.path.realpath(folder) == current:
            continue
        if name.endswith(".partial"):
            # Made by a build that holds build/build.lock while it makes it; left by one that died.
            continue
        try:
            readers = os.open(os.path.join(folder, ".readers"), os.O_RDONLY)
        except FileNotFoundError:
            shutil.rmtree(folder, ignore_errors=True)
            continue
        except OSError:
            continue  # another user's: not ours to remove
        try:
            fcntl.flock(readers, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(readers)
            continue
        shutil.rmtree(folder, ignore_errors=True)
        os.close(readers)


def remove_partial(root):
    """Removes the halves of folders a build that died left; run under build/build.lock."""
    published = os.path.join(root, "build", "published")
    try:
        names = os.listdir(published)
    except OSError:
        return
    for name in names:
        if name.endswith(".partial"):
            shutil.rmtree(os.path.join(published, name), ignore_errors=True)


def hold(root):
    """Holds a shared lock on the build in force for as long as this process runs (or until the
    descriptor returned is closed), so that no command removes it meanwhile; returns (folder,
    descriptor), or None when there is no build in force. Raises Refused when its .readers cannot
    be opened."""
    while True:
        folder = in_force(root)
        if folder is None:
            return None
        readers_path = os.path.join(folder, ".readers")
        try:
            readers = os.open(readers_path, os.O_RDONLY)
        except OSError as error:
            if error.errno == errno.ENOENT and in_force(root) != folder:
                continue  # put out of force and removed meanwhile
            raise Refused("the build in force cannot be read: %s: %s" % (readers_path, error.strerror))
        fcntl.flock(readers, fcntl.LOCK_SH)
        # Removed between the link's reading and the lock: the next one is in force.
        if os.path.exists(readers_path):
            return folder, readers
        os.close(readers)


def fill_dist(root, say):
    """Makes dist/ hold the build in force's programs, and says so (SAY) for each it replaces:
    each is copied beside its old one under a temporary name and renamed over it, so that a
    reader of dist/ never sees half a program. Run by every build, also one that failed or had
    nothing to do, so that a build stopped after it put itself in force but before dist/ had it
    is finished by the next command. Raises Refused naming the cause."""
    current = in_force(root)
    if current is None:
        return
    dist = os.path.join(root, "dist")
    # dist/ also receives the customers' copies, whose names hold their passwords.
    try:
        os.makedirs(dist, exist_ok=True)
        if os.stat(dist).st_mode & 0o777 != 0o700:
            os.chmod(dist, 0o700)
    except OSError as error:
        raise Refused("dist/ cannot be made, or made readable by you alone: %s" % (error.strerror or error))
    for program in DIST_PROGRAMS:
        source, target = os.path.join(current, program), os.path.join(dist, program)
        if _same_file(source, target):
            continue
        partial = os.path.join(dist, "." + program + ".partial")
        try:
            shutil.copyfile(source, partial)
            os.chmod(partial, os.stat(source).st_mode & 0o777)
            os.rename(partial, target)
        except OSError as error:
            try:
                os.unlink(partial)
            except OSError:
                pass
            raise Refused("dist/%s is not the build in force's, and cannot be made so: %s"
                          % (program, _cause(error, "dist/") if error.errno == errno.ENOSPC else error.strerror))
        if program == "vorka-launcher.exe":
            say("vorka build: dist/vorka-launcher.exe (%d bytes)" % os.stat(target).st_size)
        else:
            # The customer's helper: /add pins this build's publisher, no argument writes the support report.
            say("vorka build: dist/vorka-trust.exe (for the customers' administrators and the support desk)")
    try:
        os.unlink(os.path.join(dist, "vorka-trust-publisher.cmd"))  # the tool it replaces, left by an earlier build
    except OSError:
        pass
