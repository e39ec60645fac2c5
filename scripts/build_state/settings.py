"""The provider's settings (cmake/Settings.cmake): those a build is made with, and those a build
folder is configured with."""
import os
import re

# Settings that name files: taken from the folder ./vorka was run in, stored absolute.
PATH_SETTINGS = ("VORKA_SIGN_CERTIFICATE", "VORKA_SIGN_KEY", "VORKA_SIGN_PKCS11_MODULE",
                 "VORKA_RDP_SIGN_CERTIFICATE", "VORKA_RDP_SIGN_KEY")


def known_settings(root):
    """The names of the provider's settings, in the order cmake/Settings.cmake lists them."""
    with open(os.path.join(root, "cmake", "Settings.cmake")) as listing:
        text = listing.read()
    hosts = re.search(r"^set\(VORKA_HOST_SETTINGS([^)]*)\)", text, re.M).group(1)
    known = re.search(r"^set\(VORKA_KNOWN_SETTINGS([^)]*)\)", text, re.M).group(1)
    names = re.findall(r"VORKA_[A-Z0-9_]+", hosts + " " + known)
    return [name for name in dict.fromkeys(names) if name not in ("VORKA_HOST_SETTINGS", "VORKA_KNOWN_SETTINGS")]


def parse(setting):
    """-DNAME=VALUE or -DNAME:TYPE=VALUE as (NAME, VALUE); None for anything else."""
    match = re.fullmatch(r"-D([^:=]+)(?::[^=]*)?=(.*)", setting, re.S)
    return (match.group(1), match.group(2)) if match else None


def absolute(caller, given):
    """The settings GIVEN with the paths among them made absolute from the folder CALLER."""
    settings = []
    for setting in given:
        name, value = parse(setting)
        if name in PATH_SETTINGS and value and not value.startswith(("/", "pkcs11:")):
            value = os.path.normpath(os.path.join(caller, value))
            setting = "-D%s=%s" % (name, value)
        settings.append(setting)
    return settings


def of_cache(cache, names):
    """NAME: VALUE of each of NAMES that the CMake cache file CACHE holds, in the order of NAMES."""
    values = {}
    try:
        with open(cache, errors="surrogateescape") as lines:
            for line in lines:
                match = re.match(r"([A-Za-z0-9_]+):[A-Z]*=(.*)$", line.rstrip("\n"))
                if match and match.group(1) in names:
                    values[match.group(1)] = match.group(2)
    except FileNotFoundError:
        pass
    return {name: values[name] for name in names if name in values}


def of_folder(folder, names):
    """The settings the build folder FOLDER is configured with."""
    return of_cache(os.path.join(folder, "CMakeCache.txt"), names)


def read_lines(path):
    """NAME: VALUE of a settings file, a NAME=VALUE line each."""
    values = {}
    with open(path, errors="surrogateescape") as lines:
        for line in lines:
            name, _, value = line.rstrip("\n").partition("=")
            values[name] = value
    return values


def as_lines(values):
    return "".join("%s=%s\n" % item for item in values.items())


def wanted(root, given, names):
    """The settings the next build is made with: those in force (from the build in force, or from
    the build folder of a clone built before it had one), with each of GIVEN put over them."""
    current = os.path.join(root, "build", "current", "settings")
    if os.path.isfile(current):
        values = read_lines(current)
    elif os.path.isfile(os.path.join(root, "build", "last-good", "windows", "CMakeCache.txt")):
        # A clone built before there was a build in force: an interrupted build of it left its
        # last good build in build/last-good.
        values = of_folder(os.path.join(root, "build", "last-good", "windows"), names)
    else:
        values = of_folder(os.path.join(root, "build", "windows"), names)
    for setting in given:
        name, value = parse(setting)
        values[name] = value
    return values


# The generator of the presets (CMakePresets.json), and the build file it writes last.
GENERATOR = "Ninja"
GENERATOR_BUILD_FILE = "build.ninja"


def made_by_another_generator(folder):
    """True when the build folder FOLDER was configured by a generator other than the presets'
    (a clone configured by an earlier version): CMake configures it again only from nothing
    (--fresh)."""
    cache = os.path.join(folder, "CMakeCache.txt")
    return os.path.isfile(cache) and of_cache(cache, ["CMAKE_GENERATOR"]).get("CMAKE_GENERATOR") != GENERATOR


def configured_with(folder, values, names):
    """True when the build folder FOLDER holds a finished configuration with VALUES, and none of
    NAMES that VALUES leaves out (those take their defaults). A configuration that did not finish
    (a full disk, a stopped build) has a cache but no build files newer than it."""
    cache = os.path.join(folder, "CMakeCache.txt")
    try:
        cache_time = os.stat(cache).st_mtime_ns
        if os.stat(os.path.join(folder, GENERATOR_BUILD_FILE)).st_mtime_ns < cache_time:
            return False
    except OSError:
        return False
    configured = of_cache(cache, set(values) | set(names) | {"CMAKE_GENERATOR"})
    if configured.get("CMAKE_GENERATOR") != GENERATOR:
        return False
    return all(configured.get(name) == value for name, value in values.items()) and \
        not any(name in configured for name in names if name not in values)


def arguments(values, names):
    """The configure arguments for VALUES: -DNAME=VALUE each, and -UNAME for each of NAMES left
    out, so that a build with none in force takes their defaults, not what a failed build left
    in a build folder's cache."""
    return ["-U%s" % name for name in names if name not in values] + \
        ["-D%s=%s" % item for item in values.items()]


def setting(values, name):
    return values.get(name, "")
