"""The packages and locales the build needs, checked by scripts/deps.sh --build (which installs
what is missing) before every command builds.

The check's result is kept, in build/packages-checked, with what it depends on: the package
database's and the locales' files as the system last changed them, and the script's own bytes. A
command finding them unchanged since a check that passed skips it: nothing can have been
installed or removed since. Any change (an install, a removal, a new locale, another version of
the script) makes the next command check again.
"""
import hashlib
import os

import processes
import publishing

# What dpkg, dpkg --add-architecture and localedef change.
SYSTEM_FILES = ("/var/lib/dpkg/status", "/var/lib/dpkg/arch", "/usr/lib/locale/locale-archive")


def _inputs(root):
    """The check's inputs, as text: each system file's change times and size (or its absence),
    and the digest of the script."""
    parts = []
    for path in SYSTEM_FILES:
        try:
            found = os.stat(path)
            parts.append("%s %d %d %d" % (path, found.st_mtime_ns, found.st_ctime_ns, found.st_size))
        except OSError:
            parts.append(path + " none")
    with open(os.path.join(root, "scripts", "deps.sh"), "rb") as script:
        parts.append("deps.sh " + hashlib.sha256(script.read()).hexdigest())
    return "\n".join(parts) + "\n"


def ensure(root, out):
    """True when what the build needs is there: checked (and installed) by scripts/deps.sh
    --build, whose lines go to OUT, unless nothing changed since a check that passed."""
    record = os.path.join(root, "build", "packages-checked")
    if publishing.contents(record) == _inputs(root).encode():
        return True
    if processes.run([os.path.join(root, "scripts", "deps.sh"), "--build"], cwd=root, stdout=out.fileno()) != 0:
        return False
    # Taken after the check: an install it made is part of what it found.
    inputs = _inputs(root)
    try:
        os.makedirs(os.path.dirname(record), exist_ok=True)
        partial = "%s.%d" % (record, os.getpid())
        with open(partial, "w") as written:
            written.write(inputs)
        os.replace(partial, record)
    except OSError:
        pass  # checked again next time
    return True
