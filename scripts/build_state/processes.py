"""The processes a command starts, each of which ends when the command does, by any signal.

Every program that starts others runs under the supervisor (scripts/supervise.cpp): in a process
group of its own, below a subreaper that stops what is left of it when it ends; one that starts none that could
outlive it ends with this process by itself. The supervisor takes TERM when this process ends,
kill -9 included (PR_SET_PDEATHSIG), and stops the program with all it started. What is left of
a supervisor killed outright still holds the lock file it was given (an inherited descriptor),
so the next command finds it by that, as the kernel keeps it.
"""
import ctypes
import fcntl
import os
import signal
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Compiled from scripts/supervise.cpp by ./vorka before it starts this program (scripts/supervisor.sh).
SUPERVISE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build", "supervise")

_libc = ctypes.CDLL(None, use_errno=True)


class Stopped(Exception):
    """The command was stopped by the signal SIGNUM."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def end_with_parent(parent, signum=signal.SIGTERM):
    """Has SIGNUM sent to this process when its parent PARENT ends; sent now when it has already."""
    if _libc.prctl(PR_SET_PDEATHSIG, ctypes.c_ulong(signum), 0, 0, 0) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))
    if os.getppid() != parent:
        os.kill(os.getpid(), signum)


def _raise_stopped(signum, _frame):
    raise Stopped(signum)


def stop_on_signals():
    """INT, TERM and HUP (and the parent's end) raise Stopped in this process."""
    for signum in STOP_SIGNALS:
        signal.signal(signum, _raise_stopped)
    end_with_parent(os.getppid())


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


def start(argv, env=None, cwd=None, stdin=None, stdout=None, stderr=None, lock_fd=None, alone=False):
    """Starts ARGV under the supervisor, in the folder CWD, and returns it (a Popen). STDIN,
    STDOUT and STDERR are file descriptors for it (this process's own when None); LOCK_FD is
    inherited by ARGV and all it starts. ALONE: ARGV starts no program that could outlive it
    (openssl; the provider's tool, whose own children end with it), so it needs no supervisor
    and is started directly, to end with this process all the same. Wait for it with finish()."""
    env = dict(os.environ if env is None else env)
    parent = os.getpid()
    if not alone:
        # Scripts that supervise themselves (scripts/try.sh) know from it that they are.
        env["VORKA_SUPERVISED"] = "1"
        argv = [SUPERVISE, "--"] + list(argv)
    return subprocess.Popen(list(argv), env=env, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                            pass_fds=() if lock_fd is None else (lock_fd,),
                            preexec_fn=lambda: end_with_parent(parent))


def finish(supervised):
    """Waits for the program SUPERVISED (a Stopped raised meanwhile stops it first, and is raised
    again once it has stopped); returns its exit status, 128 + N for signal N."""
    try:
        status = supervised.wait()
    except Stopped:
        stop(supervised)
        raise
    return 128 - status if status < 0 else status


def stop(supervised):
    """Stops the program SUPERVISED with all it started, and waits for it."""
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        if supervised.poll() is None:
            supervised.send_signal(signal.SIGTERM)
        supervised.wait()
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
    the file open (what a supervisor killed outright left running). A holder that leads its
    process group (a step's program) goes with its group; any other holder goes alone: a step's
    supervisor stays in the group of whoever started the build (a shell, a test), which is not
    the build's to stop."""
    while True:
        try:
            fcntl.flock(lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            pass
        for pid in holders(path):
            try:
                if os.getpgid(pid) == pid:
                    os.killpg(pid, signal.SIGKILL)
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
