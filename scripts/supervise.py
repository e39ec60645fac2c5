#!/usr/bin/env python3
"""Runs a command so that everything it starts ends with it.

    supervise.py [--limit SECONDS] [--name NAME] -- COMMAND...

The command runs in a process group of its own, and this process is its subreaper: a process the
command started that outlives its parent (a daemon, a background job, a program started with
setsid) becomes this process's child, not init's. When the command ends, or TERM, INT or HUP
reaches this process (its caller's end too, kill -9 included), or SECONDS have passed, every
process left is stopped: TERM, then KILL for those that stay. The command itself is killed by the kernel should this process die first
(kill -9 included). Exits with the command's status, 128 + N when a signal N stopped it (or
stopped this process), 124 when the limit ended it.

With --name, and VORKA_SUPERVISE_USAGE naming a file, it appends to that file a line "NAME SECONDS"
once everything has ended: the processor time (user and system) of every process the command
started. The benchmark reads it; the variable is not passed on, so commands supervised below this
one add no lines of their own.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)


def children_of(pid):
    """The pids whose parent is PID, read from /proc."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                parent = int(stat.read().rsplit(')', 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid:
            found.append(int(entry))
    return found


def descendants():
    """Every process below this one, the deepest last."""
    found, queue = [], [os.getpid()]
    while queue:
        below = children_of(queue.pop())
        found += below
        queue += below
    return found


def reap():
    """Collects every child that has ended; True while some are left."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return False
        if pid == 0:
            return True


def stop_everything(group):
    """TERM to the command's group and to every process left below this one, KILL after 5 s."""
    for number in (signal.SIGTERM, signal.SIGKILL):
        # A process left below this one has a parent that still runs, or has this process, the
        # subreaper, as its parent: with no child left there is nothing to look for in /proc.
        if not reap():
            return
        try:
            os.killpg(group, number)
        except OSError:
            pass
        for pid in descendants():
            try:
                os.kill(pid, number)
            except OSError:
                pass
        deadline = time.monotonic() + 5
        while reap() and time.monotonic() < deadline:
            signal.sigtimedwait([signal.SIGCHLD], 0.05)


def record_usage(path, name):
    """Appends NAME and the processor time of every process reaped so far, in one write."""
    import resource  # the benchmark's alone
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    line = f'{name} {usage.ru_utime + usage.ru_stime:.2f}\n'.encode()
    descriptor = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(descriptor, line)
    finally:
        os.close(descriptor)


def parse_arguments(arguments):
    """(limit, name, command) from [--limit SECONDS] [--name NAME] -- COMMAND..., or exits with the
    usage. By hand, not by argparse: it runs at every step of every command, and argparse's import
    alone costs more than the rest of its start."""
    limit, name = 0.0, ''
    while arguments[:1] in (['--limit'], ['--name']) and len(arguments) >= 2:
        option, value, arguments = arguments[0], arguments[1], arguments[2:]
        if option == '--name':
            name = value
            continue
        try:
            limit = float(value)
        except ValueError:
            arguments = []
            break
    if arguments[:1] == ['--']:
        arguments = arguments[1:]
    elif arguments[:1] and arguments[0].startswith('-'):
        arguments = []
    if not arguments:
        sys.exit('usage: supervise.py [--limit SECONDS] [--name NAME] -- COMMAND...')
    return limit, name, arguments


def main():
    limit, name, command = parse_arguments(sys.argv[1:])
    usage_file = os.environ.pop('VORKA_SUPERVISE_USAGE', None) if name else None

    # Its caller's end, kill -9 included, is a TERM to this process: it then stops everything too.
    caller = os.getppid()
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0 or os.getppid() != caller:
        sys.exit(f'supervise: cannot end with its caller: {os.strerror(ctypes.get_errno())}')
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f'supervise: cannot become a subreaper: {os.strerror(ctypes.get_errno())}')
    # The signals that stop it, and a child's end, are waited for, not caught: each is taken the
    # moment it comes, one at a time, never lost between a check and a wait.
    stopping = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    for number in stopping:
        signal.signal(number, signal.SIG_DFL)  # an ignored signal would never be seen
    unblocked = signal.pthread_sigmask(signal.SIG_BLOCK, stopping + (signal.SIGCHLD,))
    stopped_by = []

    parent = os.getpid()
    child = os.fork()
    if child == 0:
        try:
            os.setpgid(0, 0)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
            if os.getppid() != parent:  # this process died before the line above
                os._exit(137)
            signal.pthread_sigmask(signal.SIG_SETMASK, unblocked)
            os.execvp(command[0], command)
        except OSError as error:
            print(f'supervise: cannot run {command[0]}: {error.strerror}', file=sys.stderr)
        os._exit(127)
    try:
        os.setpgid(child, child)
    except OSError:
        pass  # the child has set it, or has ended

    deadline = time.monotonic() + limit if limit else None
    status = None
    timed_out = False
    # Every child that ends meanwhile, the command's or one left to this process, is collected.
    while status is None and not stopped_by:
        try:
            pid, wait_status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == child:
            status = os.waitstatus_to_exitcode(wait_status)
        elif pid == 0:
            left = deadline - time.monotonic() if deadline is not None else 60
            if left <= 0:
                timed_out = True
                break
            woken = signal.sigtimedwait(stopping + (signal.SIGCHLD,), left)
            if woken and woken.si_signo in stopping:
                stopped_by.append(woken.si_signo)
    if timed_out:
        print(f'supervise: {name or command[0]} did not end within {limit:g} s: stopped',
              file=sys.stderr)
    stop_everything(child)
    if usage_file:
        record_usage(usage_file, name)
    if stopped_by:
        sys.exit(128 + stopped_by[0])
    if timed_out:
        sys.exit(124)
    sys.exit(128 - status if status < 0 else status)


if __name__ == '__main__':
    main()
