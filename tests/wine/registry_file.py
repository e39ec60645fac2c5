#!/usr/bin/env python3
"""Registry files for the Wine tests, in the form regedit reads and writes (UTF-16 with a BOM).

  registry_file.py write OUT.reg KEY NAME TYPE VALUE   TYPE: sz, expand_sz, multi_sz (VALUE's
                                                       items separated by newlines), dword,
                                                       sz_bytes (REG_SZ data as hex bytes
                                                       "41,00,42,00", as stored: with no NUL
                                                       or text after it), delete (VALUE ignored)
  registry_file.py read IN.reg NAME                    prints a REG_SZ value as it is (UTF-8,
                                                       no newline), another type as TYPE:HEX
"""
import re
import sys


def escaped(text):
    return text.replace('\\', '\\\\').replace('"', '\\"')


def hex_bytes(data):
    return ','.join(f'{b:02x}' for b in data)


def write(path, key, name, kind, value):
    if kind == 'sz':
        data = f'"{escaped(value)}"'
    elif kind == 'expand_sz':
        data = 'hex(2):' + hex_bytes((value + '\0').encode('utf-16-le'))
    elif kind == 'multi_sz':
        data = 'hex(7):' + hex_bytes(('\0'.join(value.split('\n')) + '\0\0').encode('utf-16-le'))
    elif kind == 'sz_bytes':
        data = 'hex(1):' + value
    elif kind == 'dword':
        data = f'dword:{int(value):08x}'
    elif kind == 'delete':
        data = '-'
    else:
        raise SystemExit(f'unknown type {kind}')
    text = f'Windows Registry Editor Version 5.00\r\n\r\n[{key}]\r\n"{escaped(name)}"={data}\r\n'
    with open(path, 'wb') as f:
        f.write(b'\xff\xfe' + text.encode('utf-16-le'))


def read(path, name):
    with open(path, 'rb') as f:
        text = f.read().decode('utf-16')
    # Continuation lines of long hex values end in a backslash.
    text = re.sub(r'\\\r?\n\s*', '', text)
    for line in text.splitlines():
        match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match or match.group(1) != escaped(name):
            continue
        data = match.group(2)
        if data.startswith('"'):
            value = re.sub(r'\\(.)', r'\1', data[1:-1])
            sys.stdout.buffer.write(value.encode('utf-8', 'surrogatepass'))
        else:
            sys.stdout.write(data)
        return 0
    return 1


def main():
    if len(sys.argv) == 7 and sys.argv[1] == 'write':
        write(*sys.argv[2:])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == 'read':
        return read(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
