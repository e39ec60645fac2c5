#!/usr/bin/env python3
"""./vorka bench --suite [--cores N]: the suite's time, as a new user meets it.

Clones this repository's committed state into a folder under build/, runs ./vorka test there twice
with a ccache of its own (empty at first: nothing compiled by earlier runs is reused), and prints
the wall time and the processor time (user and system, of every process the run started) of the
first run and of the second (nothing changed), then each test's time in the first run, the
slowest first, with the processor time each used then and in the second run. --cores N runs the
suite on the first N processors only (taskset). The packages are taken as installed. A benchmark:
it prints figures and judges nothing, but a run that fails makes them meaningless, and ends it
with exit status 1.
"""
import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as tree

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_suite(clone, environment, cores):
    """Runs ./vorka test in CLONE; returns (status, wall seconds, processor seconds)."""
    # Under the supervisor: whatever ends this run ends the suite, and all it started, with it.
    command = [os.path.join(root, 'build', 'supervise'), '--', os.path.join(clone, 'vorka'), 'test']
    if cores:
        command = ['taskset', '-c', f'0-{cores - 1}'] + command
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    with open(os.path.join(clone, 'build', 'bench-suite.log'), 'a') as log:
        suite = subprocess.Popen(command, cwd=clone, env=environment, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT)
        try:
            status = suite.wait()
        except BaseException:
            suite.terminate()  # the supervisor ends the suite and everything it started
            suite.wait()
            raise
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return status, wall, cpu


def test_usage(path):
    """Processor seconds by test name, as the tests' supervisors wrote them to PATH."""
    usage = {}
    if os.path.exists(path):
        with open(path) as lines:
            for line in lines:
                name, _, seconds = line.rstrip('\n').rpartition(' ')
                usage[name] = float(seconds)
    return usage


def test_times(clone):
    """(seconds, name) of every test of the last run, from ctest's JUnit reports."""
    times = []
    for preset in ('test-native', 'test-windows'):
        report = os.path.join(clone, 'build', preset, 'test-report.xml')
        if os.path.exists(report):
            for case in tree.parse(report).getroot().iter('testcase'):
                times.append((float(case.get('time', 0)), case.get('name')))
    return sorted(times, reverse=True)


def minutes(seconds):
    return f'{int(seconds // 60)} min {seconds % 60:4.1f} s'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--cores', type=int, default=0, help='run on the first N processors only')
    arguments = parser.parse_args()
    os.makedirs(os.path.join(root, 'build'), exist_ok=True)
    clone = tempfile.mkdtemp(prefix='bench-suite-', dir=os.path.join(root, 'build'))
    # TERM, HUP or INT ends the run through the finally below, which removes the clone.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, lambda number, _frame: sys.exit(128 + number))
    results = []
    try:
        subprocess.check_call(['git', 'clone', '--quiet', '--no-hardlinks', root, clone])
        os.makedirs(os.path.join(clone, 'build'))
        environment = dict(os.environ, CCACHE_DIR=os.path.join(clone, 'build', 'ccache'), CI='true')
        cores = arguments.cores or os.cpu_count()
        print(f'The suite of {subprocess.check_output(["git", "-C", clone, "rev-parse", "--short", "HEAD"], text=True).strip()}'
              f' on {cores} of {os.cpu_count()} processors, load {os.getloadavg()[0]:.1f} at the start', flush=True)
        usage_file = os.path.join(clone, 'build', 'bench-usage')
        for run in ('a fresh clone', 'again, nothing changed'):
            environment['VORKA_SUPERVISE_USAGE'] = usage_file
            status, wall, cpu = run_suite(clone, environment, arguments.cores)
            if run == 'a fresh clone':
                first_tests = test_times(clone)
                first_usage = test_usage(usage_file)
            else:
                second_usage = test_usage(usage_file)
            if os.path.exists(usage_file):
                os.remove(usage_file)
            print(f'  {run:<24} {minutes(wall):>14} wall   {minutes(cpu):>14} processor'
                  f'{"" if status == 0 else f"   (failed: exit status {status})"}', flush=True)
            results.append(status)
        print('\nEach test in the first run (seconds of wall and processor time), and its processor time in the second:')
        for seconds, name in first_tests:
            used = ''.join(f'{usage[name]:8.1f}' if name in usage else '       -' for usage in (first_usage, second_usage))
            print(f'  {seconds:8.1f} {used}  {name}')
        print(f'  {"":8} {sum(first_usage.values()):8.1f}{sum(second_usage.values()):8.1f}'
              '  all tests run by a supervisor (the rest: the build and the unit tests)')
        if any(results):
            print(f'\nthe suite failed; its output: {clone}/build/bench-suite.log (kept)', file=sys.stderr)
            return 1
    finally:
        if not (results and any(results)):
            shutil.rmtree(clone, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
