#!/usr/bin/env python3
"""Checks what a customer's Windows will see of the launcher: it runs on XP, needs no DLL
beyond Windows' own, carries its manifest, version and icon, and stays small.

Usage: inspect_exe.py EXE OBJDUMP [--signed-connection-files] [--largest=BYTES]
"""
import re
import struct
import subprocess
import sys

# DLLs every Windows from XP on has; the C runtime is msvcrt.dll, which XP ships.
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'shell32.dll', 'advapi32.dll', 'msvcrt.dll', 'version.dll', 'crypt32.dll'}
# Imports that exist only on later Windows and that a build for XP could still pick up.
LATER_THAN_XP = re.compile(r'^(\w+_s|_\w+_s|GetTickCount64|InitializeCriticalSectionEx|'
                           r'InitOnce\w+|\w+ConditionVariable\w*|\w+SRWLock\w*|FlsAlloc|'
                           r'GetFileInformationByHandleEx|CreateSymbolicLink\w|SetDefaultDllDirectories|'
                           r'SetDllDirectory\w|AddDllDirectory|SHGetKnownFolderPath)$')
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The launcher goes out by mail and download to every customer; a signature comes on top. It is
# some 120 KiB: the limit leaves room for the launcher to grow, not for a large part of the C++
# library (the second std::string behind the library's exceptions took 50 KiB) to come back.
LARGEST_UNSIGNED = 128 * 1024


def signature_size(data):
    """The size of the Authenticode signature (the certificate table), 0 when unsigned."""
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from('<H', data, optional)[0] == 0x10B else 112)
    return struct.unpack_from('<II', data, directories + 8 * 4)[1]


def resources(data):
    """Maps resource type -> list of (id, bytes), read from the PE's .rsrc section."""
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, virtual, _, raw = struct.unpack_from('<8sIIII', data, table + 40 * i)
        if name.rstrip(b'\0') == b'.rsrc':
            break
    else:
        return {}

    def entries(offset):
        named, numbered = struct.unpack_from('<12xHH', data, raw + offset)
        for k in range(named + numbered):
            ident, target = struct.unpack_from('<II', data, raw + offset + 16 + 8 * k)
            yield ident, target

    found = {}
    for kind, types in entries(0):
        for ident, names in entries(types & 0x7FFFFFFF):
            for _, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from('<II', data, raw + leaf)
                start = raw + rva - virtual
                found.setdefault(kind, []).append((ident, data[start:start + size]))
    return found


def main():
    exe, objdump = sys.argv[1], sys.argv[2]
    # Signed connection files add their signatures (some 2.8 KiB each) to the image.
    signed_connection_files = '--signed-connection-files' in sys.argv[3:]
    largest = next((int(a.split('=', 1)[1]) for a in sys.argv[3:] if a.startswith('--largest=')), LARGEST_UNSIGNED)
    problems = []
    headers = subprocess.run([objdump, '-p', exe], capture_output=True, text=True, check=True).stdout
    # Name, size: "  0 .text         0000f2f4  00401000 ...".
    sections = re.findall(r'^\s*\d+ (\S+)\s+([0-9a-f]{8}) ',
                          subprocess.run([objdump, '-h', exe], capture_output=True, text=True, check=True).stdout, re.M)

    dlls = {name.lower() for name in re.findall(r'DLL Name: (\S+)', headers)}
    for dll in sorted(dlls - SYSTEM_DLLS):
        problems.append(f'imports {dll}, which Windows does not ship')
    for name in re.findall(r'^\t[0-9a-f]+\s+\d+\s+(\w+)$', headers, re.M):
        if LATER_THAN_XP.match(name):
            problems.append(f'imports {name}, which Windows XP lacks')

    major = int(re.search(r'MajorSubsystemVersion\s+(\d+)', headers).group(1))
    minor = int(re.search(r'MinorSubsystemVersion\s+(\d+)', headers).group(1))
    if (major, minor) > (5, 1):
        problems.append(f'subsystem version {major}.{minor}: Windows XP (5.1) refuses to start it')
    if 'Windows GUI' not in headers:
        problems.append('not a GUI program: a console window would open')

    with open(exe, 'rb') as f:
        data = f.read()
    found = resources(data)
    unsigned_size = len(data) - signature_size(data)
    if not signed_connection_files and unsigned_size > largest:
        problems.append(f'{unsigned_size} bytes without the signature; at most {largest} expected')
    manifests = found.get(RT_MANIFEST, [])
    if [ident for ident, _ in manifests] != [1]:
        problems.append('no manifest as resource 1')
    else:
        manifest = manifests[0][1].decode('utf-8')
        for needed in ('level="asInvoker"', 'urn:schemas-microsoft-com:asm.v3',
                       '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}', 'Microsoft.Windows.Common-Controls',
                       '<dpiAware'):
            if needed not in manifest:
                problems.append(f'the manifest lacks {needed}')
    versions = found.get(RT_VERSION, [])
    if not versions or 'ProductVersion'.encode('utf-16-le') not in versions[0][1]:
        problems.append('no version resource')
    if not found.get(RT_GROUP_ICON) or not found.get(RT_ICON):
        problems.append('no application icon')

    for problem in problems:
        print('FAIL: ' + problem)
    if problems:
        return 1
    print(f'ok: imports {", ".join(sorted(dlls))}; subsystem {major}.{minor}; manifest, version and icon; '
          f'{unsigned_size} bytes unsigned (' + ', '.join(f'{name} {int(size, 16)}' for name, size in sections) + ')')
    return 0


if __name__ == '__main__':
    sys.exit(main())
