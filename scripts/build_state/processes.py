"""The processes a command starts, each of which ends when the command does, by any signal.

Every program is started under a keeper: a process of its own group that is a subreaper (what
the program leaves behind becomes the keeper's child, not init's) and takes SIGTERM when its
parent ends, kill -9 included. Stopped, or when the program has ended, the keeper stops its
group and every process below it: TERM first, so that scripts clean up after themselves, then
KILL. What is left of a keeper killed outright holds the lock file it was given (an inherited
descriptor), so the next command finds it by that, as the kernel keeps it.
"""
import ctypes
import fcntl
import os
import signal
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# How long a stopped group may take over its own cleaning up (a Wine prefix's wineserver) before
# what is left is killed; generous, for a machine at a load of 50.
GRACE_SECONDS = 20

_libc = ctypes.CDLL(None, use_errno=True)


class Stopped(Exception):
    """The command was stopped by the signal SIGNUM."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def _prctl(option, value):
    if _libc.prctl(option, ctypes.c_ulong(value), 0, 0, 0) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))


def end_with_parent(signum=signal.SIGTERM):
    """Has SIGNUM sent to this process when its parent ends; sent now when it has already."""
    parent = os.getppid()
    _prctl(PR_SET_PDEATHSIG, signum)
    if os.getppid() != parent:
        os.kill(os.getpid(), signum)


def _raise_stopped(signum, _frame):
    raise Stopped(signum)


def stop_on_signals():
    """INT, TERM and HUP (and the parent's end) raise Stopped in this process."""
    for signum in STOP_SIGNALS:
        signal.signal(signum, _raise_stopped)
    end_with_parent()


def die_by(signum):
    """Ends this process by SIGNUM, as a shell expects of a program stopped by it (status 128 + SIGNUM)."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    signal.signal(signum, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
    os.kill(os.getpid(), signum)
    os._exit(128 + signum)


def _children(pid):
    """The processes whose parent is PID, as the kernel lists them."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as children:
                found += [int(child) for child in children.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    """Every process below PID."""
    found, pending = [], _children(pid)
    while pending:
        child = pending.pop()
        found.append(child)
        pending += _children(child)
    return found


def _signal_all(pids, signum):
    for pid in pids:
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass


def _reap():
    """Collects every ended child; True when no child is left."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            return False


def _stop_everything_below(grace):
    """Stops every process below this one: TERM, then KILL after GRACE seconds."""
    me = os.getpid()
    _signal_all(descendants(me), signal.SIGTERM)
    deadline = time.monotonic() + grace
    while not _reap() and time.monotonic() < deadline:
        time.sleep(0.05)
    while True:
        left = descendants(me)
        if not left:
            break
        _signal_all(left, signal.SIGKILL)
        time.sleep(0.02)
        _reap()
    _reap()


def _keep(argv, env, lock_fd, grace):
    """The keeper's own process: runs ARGV in this group and never returns."""
    status = 1
    try:
        os.setpgid(0, 0)
        _prctl(PR_SET_CHILD_SUBREAPER, 1)
        stop_on_signals()
        pid = os.fork()
        if pid == 0:
            for signum in STOP_SIGNALS + (signal.SIGPIPE,):
                signal.signal(signum, signal.SIG_DFL)
            _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
            if lock_fd is not None:
                os.set_inheritable(lock_fd, True)
            try:
                os.execvpe(argv[0], argv, env)
            except OSError as error:
                os.write(2, ("vorka: %s cannot be started: %s\n" % (argv[0], error.strerror)).encode())
            os._exit(127)
        try:
            _, wait_status = os.waitpid(pid, 0)
            status = os.waitstatus_to_exitcode(wait_status)
            status = 128 - status if status < 0 else status
        except Stopped as stopped:
            status = 128 + stopped.signum
        for signum in STOP_SIGNALS:
            signal.signal(signum, signal.SIG_IGN)
        _stop_everything_below(grace)
    finally:
        os._exit(status)


def start(argv, env=None, cwd=None, stdin=None, stdout=None, stderr=None, lock_fd=None, grace=GRACE_SECONDS):
    """Starts ARGV under a keeper, in the folder CWD, and returns the keeper's pid. The file
    descriptors STDIN, STDOUT and STDERR replace this process's own for it; LOCK_FD is inherited
    by ARGV and all it starts. Wait for it with finish()."""
    env = dict(os.environ if env is None else env)
    # Scripts that keep themselves (scripts/try.sh) know from it that they are kept.
    env["VORKA_KEPT"] = "1"
    pid = os.fork()
    if pid == 0:
        try:
            if cwd is not None:
                os.chdir(cwd)
            for fd, target in ((stdin, 0), (stdout, 1), (stderr, 2)):
                if fd is not None:
                    os.dup2(fd, target)
            _keep(argv, env, lock_fd, grace)
        finally:
            os._exit(127)
    return pid


def finish(keeper):
    """Waits for the keeper KEEPER (a Stopped raised meanwhile stops it first, and is raised
    again once it has stopped); returns the program's exit status, 128 + N for signal N."""
    try:
        while True:
            try:
                _, wait_status = os.waitpid(keeper, 0)
                status = os.waitstatus_to_exitcode(wait_status)
                return 128 - status if status < 0 else status
            except InterruptedError:
                continue
    except Stopped:
        stop(keeper)
        raise


def stop(keeper):
    """Stops the keeper KEEPER with all it started, and waits for it."""
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        try:
            os.kill(keeper, signal.SIGTERM)
        except ProcessLookupError:
            pass
        while True:
            try:
                os.waitpid(keeper, 0)
                return
            except InterruptedError:
                continue
            except ChildProcessError:
                return
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def run(argv, **options):
    """start() and finish() in one: the exit status of ARGV."""
    return finish(start(argv, **options))


def holders(path):
    """The processes that hold the file PATH open, as the kernel lists their descriptors."""
    try:
        wanted = os.stat(path)
    except OSError:
        return []
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            for fd in os.listdir("/proc/%s/fd" % entry):
                try:
                    held = os.stat("/proc/%s/fd/%s" % (entry, fd))
                except OSError:
                    continue
                if (held.st_dev, held.st_ino) == (wanted.st_dev, wanted.st_ino):
                    found.append(int(entry))
                    break
        except OSError:
            continue
    return found


def end_holders(lock_fd, path):
    """Takes the exclusive lock LOCK_FD on PATH, first killing every process that still holds
    the file open (what a keeper killed outright left running)."""
    while True:
        try:
            fcntl.flock(lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            pass
        for pid in holders(path):
            try:
                os.killpg(os.getpgid(pid), signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def start_time(pid):
    """When the process PID started, in seconds since the epoch; None when it is not there."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            ticks = int(stat.read().rsplit(")", 1)[1].split()[19])
        with open("/proc/stat") as system:
            boot = next(int(line.split()[1]) for line in system if line.startswith("btime "))
    except (OSError, StopIteration, IndexError, ValueError):
        return None
    return boot + ticks / os.sysconf("SC_CLK_TCK")


def start_ticks(pid):
    """The start of the process PID in the kernel's clock ticks since boot: with its pid, what
    tells it from a later process of the same pid."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None
