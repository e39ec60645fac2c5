#!/usr/bin/env python3
"""The report of ./vorka try for one copy, from what the run left behind.

  try_report.py mask FORMS < TEXT
      prints TEXT (a line) with every form of the password in the file FORMS (one a line) masked
  try_report.py report --windows VERSION [--exe VERDICT] --exit-code N --boxes BOXES --records RECORDS
                [--credentials CREDENTIALS] [--desktop-files LIST] [--password-forms FORMS]
                [--stopped-after SECONDS] [--full] [--show-password]
      prints the report of the copy whose name is the line on standard input. BOXES: one line per box (caption, text, position, size; tab-separated,
      line breaks as \\n and \\r); RECORDS: one line per started program (path, then each
      argument, tab-separated, and "<not hidden: ...>" last when it was not started hidden);
      CREDENTIALS: one line per entry of the credential store (type, target, user name,
      persistence, the secret in hexadecimal, comment, alias, number of attributes;
      tab-separated); LIST: one line per connection file: its Windows path, its Unix path, the
      file with the expected 56 lines (or ""), the profile key, and the file with the check of
      its signature. VERDICT: what inspect says of the exe's own signature and signer.

The password shows as ******** wherever it stands (in the name, a box, an argument, the stored
credential's secret), in every
form FORMS lists: vorka-provider password-forms gives them (as given, and as the launcher reads
it after the code page), or none with --show-password, which also shows the stored secret.
The copy's name and the boxes' text come on standard input, never on a command line, where
every user of the machine could read the password they hold.
"""
import argparse
import difflib
import sys

MASK = '********'


class Masker:
    def __init__(self, forms_path):
        forms = read_lines(forms_path) if forms_path else []
        self.forms = sorted((form for form in forms if form), key=len, reverse=True)

    def __call__(self, text):
        # One pass, the longest form first at each place, as vorka-provider masks.
        out, i = [], 0
        while i < len(text):
            form = next((form for form in self.forms if text.startswith(form, i)), None)
            if form:
                out.append(MASK)
                i += len(form)
            else:
                out.append(text[i])
                i += 1
        return ''.join(out)


def box_lines(text):
    for separator in ('\\n\\r', '\\r\\n', '\\n', '\\r'):
        text = text.replace(separator, '\n')
    return text.split('\n')


def read_lines(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return [line.rstrip('\n') for line in f if line.strip('\n')]
    except FileNotFoundError:
        return []


def client_case(check):
    """Which of the client's three cases the file falls in, from the lines of its signature check."""
    if any(line.startswith('unsigned') for line in check):
        return None  # the check's own line says it
    if any(line.startswith('signature: INVALID') for line in check):
        return 'a file whose signature does not verify, which the client does not take as signed'
    if 'chain:     trusted' in check:
        return ('"Verify the publisher of this remote connection", drives, printers and clipboard off until '
                'ticked; no dialog where the administrator pinned the publisher (vorka-trust.exe /add)')
    return '"Caution: Unknown remote connection": the certificate does not chain to a root trusted here'


PERSISTENCE = {
    'session': 'session (gone at log-off)',
    'local machine': 'local machine (this PC only)',
    'enterprise': 'enterprise (this PC, and a roaming profile)',
}


def credential_lines(entry, mask, show_password):
    """The report's lines for one entry of the credential store."""
    fields = (entry.split('\t') + [''] * 8)[:8]
    kind, target, user, persistence, secret, comment, alias, attributes = fields
    try:
        password = bytes.fromhex(secret).decode('utf-16-le')
    except ValueError:
        password = None
    if password is None:
        shown = f'{len(secret) // 2} bytes that are no UTF-16 text'
    elif show_password:
        shown = password
    else:
        shown = MASK
    lines = [f'  {mask(target)}',
             f'      type         {kind}',
             f'      user name    {mask(user)}',
             f'      password     {shown}',
             f'      persistence  {PERSISTENCE.get(persistence, persistence)}']
    if comment or alias or attributes not in ('', '0'):
        lines.append(f'      also         comment "{mask(comment)}", alias "{mask(alias)}", {attributes} attributes')
    return lines


def report(args):
    mask = Masker(args.password_forms)
    print(f'Copy:             {mask(args.name)}')
    print(f'Windows:          {args.windows}')
    if args.exe:
        print(f'Exe:              {args.exe}')
    print('Message boxes:')
    boxes = read_lines(args.boxes)
    for box in boxes:
        fields = box.split('\t')
        caption, text = fields[0], fields[1] if len(fields) > 1 else ''
        print(f'  [{mask(caption)}]')
        for line in box_lines(mask(text)):
            print(f'    {line}')
        if len(fields) > 6 and fields[6]:
            print(f'    ({fields[6]})')
    if not boxes:
        print('  none')
    print('Programs started:')
    records = read_lines(args.records)
    for record in records:
        fields = record.split('\t')
        shown = fields.pop() if len(fields) > 1 and fields[-1].startswith('<not hidden: ') else ''
        print(f'  {fields[0]}')
        for argument in fields[1:]:
            print(f'      {mask(argument)}')
        if shown:
            print(f'    ({shown[1:-1]})')
    if not records:
        print('  none')
    print('Credentials stored:')
    credentials = read_lines(args.credentials) if args.credentials else []
    for entry in credentials:
        for line in credential_lines(entry, mask, args.show_password):
            print(line)
    if not credentials:
        print('  none')
    print('Connection files:')
    files = read_lines(args.desktop_files) if args.desktop_files else []
    for entry in files:
        windows_path, unix_path, expected_path, key, check_path = entry.split('\t')
        with open(unix_path, 'rb') as f:
            content = f.read()
        print(f'  {windows_path} ({len(content)} bytes)')
        text = content.decode('cp1251', errors='replace')
        lines = text.split('\r\n')
        if expected_path:
            with open(expected_path, 'rb') as f:
                expected = f.read().decode('cp1251', errors='replace').split('\r\n')
            signed = len(lines) == 60 and [line.split(':', 1)[0] for line in lines[56:59]] == \
                ['alternate full address', 'signscope', 'signature']
            body = lines[:56] + [''] if signed else lines
            if body == expected:
                print(f'    the expected 56 lines for {key}' + (', and the three that sign them' if signed else ''))
            else:
                diff = difflib.unified_diff(expected, lines, 'expected', 'written', lineterm='', n=1)
                print('    differs from the expected 56 lines for ' + key + ':')
                for line in list(diff)[2:]:
                    print(f'    {line}')
        if args.full or not expected_path:
            for line in lines[:-1] if lines and lines[-1] == '' else lines:
                print(f'    {line}')
        check = read_lines(check_path)
        for line in check:
            print(f'  {line}')
        case = client_case(check)
        if case:
            print(f'  the client shows: {case}')
    if not files:
        print('  none')
    if args.stopped_after:
        print(f'Exit code:        none: still running after {args.stopped_after} s, and stopped')
    else:
        print(f'Exit code:        {args.exit_code}')


def standard_input_line():
    """A line of standard input as an argument would be decoded, whatever the locale."""
    return sys.stdin.buffer.readline().rstrip(b'\n').decode(sys.getfilesystemencoding(), 'surrogateescape')


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'mask':
        print(Masker(sys.argv[2])(standard_input_line()))
        return 0
    parser = argparse.ArgumentParser(prog='try_report.py report')
    parser.add_argument('command', choices=['report'])
    parser.add_argument('--windows', required=True)
    parser.add_argument('--exe')
    parser.add_argument('--exit-code', required=True)
    parser.add_argument('--boxes', required=True)
    parser.add_argument('--records', required=True)
    parser.add_argument('--credentials')
    parser.add_argument('--desktop-files')
    parser.add_argument('--password-forms')
    parser.add_argument('--stopped-after')
    parser.add_argument('--full', action='store_true')
    parser.add_argument('--show-password', action='store_true')
    arguments = parser.parse_args()
    arguments.name = standard_input_line()
    report(arguments)
    return 0


if __name__ == '__main__':
    sys.exit(main())
