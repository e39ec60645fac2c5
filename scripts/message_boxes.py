#!/usr/bin/env python3
"""Lists the message boxes a program showed, read from a Wine relay trace on standard input.

The trace comes from WINEDEBUG=+relay with RelayInclude naming user32.MessageBoxExA. Each box is
printed on one line as: style (hex) TAB caption TAB text, decoded from the given ANSI code page
(default 1251), with line feeds, carriage returns and tabs shown as \\n, \\r and \\t. A string the
trace cut short ends in "...".
"""
import re
import sys

STRING = r'(?:[0-9a-f]{8} ("(?:[^"\\]|\\.)*")(\.\.\.)?|00000000)'
CALL = re.compile(r'Call user32\.MessageBoxExA\([0-9a-f]{8},' + STRING + ',' + STRING + r',([0-9a-f]{8}),')
ESCAPES = {'n': 10, 'r': 13, 't': 9, '\\': 92, '"': 34, "'": 39, '0': 0, 'a': 7, 'b': 8, 'f': 12, 'v': 11}


def decode(quoted, cut, code_page):
    if quoted is None:
        return ''
    body, data, i = quoted[1:-1], bytearray(), 0
    while i < len(body):
        if body[i] == '\\' and body[i + 1] == 'x':
            data.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif body[i] == '\\':
            data.append(ESCAPES.get(body[i + 1], ord(body[i + 1])))
            i += 2
        else:
            data.extend(body[i].encode('latin-1'))
            i += 1
    text = data.decode(code_page, errors='replace')
    text = text.replace('\n', '\\n').replace('\r', '\\r').replace('\t', '\\t')
    return text + ('...' if cut else '')


def main():
    code_page = 'cp' + (sys.argv[1] if len(sys.argv) > 1 else '1251')
    for line in sys.stdin.buffer.read().decode('latin-1').splitlines():
        match = CALL.search(line)
        if match:
            text = decode(match.group(1), match.group(2), code_page)
            caption = decode(match.group(3), match.group(4), code_page)
            print(f'{match.group(5)}\t{caption}\t{text}')


if __name__ == '__main__':
    main()
