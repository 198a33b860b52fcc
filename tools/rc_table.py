#!/usr/bin/env python3
"""Turns the dialog templates, the string table and the icon ids of a resource
script into the C++ table that the POSIX twin links (platform/posix/ResourceTable.h).

Usage: rc_table.py SCRIPT.rc OUTPUT.cpp

Reads the plain form the program's script is written in: DIALOG and DIALOGEX
headers with STYLE, EXSTYLE, CAPTION and FONT lines, one control statement
per line (CONTROL "text", id, "class", style, x, y, w, h, or one of the
classic LTEXT/PUSHBUTTON/... forms), STRINGTABLE blocks and ICON lines; ids
from #define lines of the script and of the headers it includes by quoted
name. A control's text may be literals side by side and macros of those
lines, which are expanded and joined as the resource compiler's
preprocessor does. Other resources (version block, manifest) are skipped. The script is
UTF-8 (#pragma code_page(65001)). Anything it cannot read is an error, so
that the twin never runs on a template that differs from the real one.
"""

import os
import re
import sys

# The few names of the system headers that dialog templates use.
SYSTEM_NAMES = {
    "IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5,
    "IDYES": 6, "IDNO": 7, "IDC_STATIC": -1,
    "WS_OVERLAPPED": 0x00000000, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000,
    "WS_MINIMIZE": 0x20000000, "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000,
    "WS_CLIPSIBLINGS": 0x04000000, "WS_CLIPCHILDREN": 0x02000000,
    "WS_MAXIMIZE": 0x01000000, "WS_CAPTION": 0x00C00000, "WS_BORDER": 0x00800000,
    "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000,
    "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000,
    "WS_TABSTOP": 0x00010000, "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000,
    "WS_EX_DLGMODALFRAME": 0x00000001, "WS_EX_TOPMOST": 0x00000008,
    "WS_EX_TOOLWINDOW": 0x00000080, "WS_EX_CLIENTEDGE": 0x00000200,
    "WS_EX_STATICEDGE": 0x00020000, "WS_EX_APPWINDOW": 0x00040000,
    "DS_ABSALIGN": 0x01, "DS_SYSMODAL": 0x02, "DS_LOCALEDIT": 0x20,
    "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_NOIDLEMSG": 0x100,
    "DS_SETFOREGROUND": 0x200, "DS_3DLOOK": 0x04, "DS_FIXEDSYS": 0x08,
    "DS_CENTER": 0x800, "DS_SHELLFONT": 0x48,
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3,
    "SS_BLACKRECT": 0x4, "SS_GRAYRECT": 0x5, "SS_WHITERECT": 0x6,
    "SS_BLACKFRAME": 0x7, "SS_GRAYFRAME": 0x8, "SS_WHITEFRAME": 0x9,
    "SS_SIMPLE": 0xB, "SS_LEFTNOWORDWRAP": 0xC, "SS_BITMAP": 0xE,
    "SS_ETCHEDHORZ": 0x10, "SS_ETCHEDVERT": 0x11, "SS_ETCHEDFRAME": 0x12,
    "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200,
    "SS_RIGHTJUST": 0x400, "SS_SUNKEN": 0x1000,
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2,
    "BS_AUTOCHECKBOX": 0x3, "BS_RADIOBUTTON": 0x4, "BS_3STATE": 0x5,
    "BS_AUTO3STATE": 0x6, "BS_GROUPBOX": 0x7, "BS_AUTORADIOBUTTON": 0x9,
    "BS_LEFTTEXT": 0x20, "BS_MULTILINE": 0x2000, "BS_FLAT": 0x8000,
    "ES_LEFT": 0x0, "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4,
    "ES_AUTOVSCROLL": 0x40, "ES_AUTOHSCROLL": 0x80, "ES_READONLY": 0x800,
}

# Classic control statements: (class, default style, whether the first
# argument is a text). Their styles add to the default as the resource
# compiler does.
CHILD = 0x40000000 | 0x10000000
CLASSIC = {
    "LTEXT": ("Static", CHILD | 0x20000 | 0x0, True),
    "CTEXT": ("Static", CHILD | 0x20000 | 0x1, True),
    "RTEXT": ("Static", CHILD | 0x20000 | 0x2, True),
    "PUSHBUTTON": ("Button", CHILD | 0x10000 | 0x0, True),
    "DEFPUSHBUTTON": ("Button", CHILD | 0x10000 | 0x1, True),
    "GROUPBOX": ("Button", CHILD | 0x7, True),
    "ICON": ("Static", CHILD | 0x3, False),
}
# CONTROL statements are visible children unless the style says NOT.
CONTROL_DEFAULT = CHILD


class ScriptError(Exception):
    pass


TOKEN = re.compile(r'''
    (?P<string>L?"(?:[^"]|"")*")
  | (?P<number>0[xX][0-9a-fA-F]+[lLuU]*|\d+[lLuU]*)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>[,|()\-+~{}#])
  | (?P<space>\s+)
''', re.VERBOSE)


def unquote(token):
    body = token[2:-1] if token.startswith('L') else token[1:-1]
    body = body.replace('""', '"')
    out = []
    i = 0
    escapes = {'n': '\n', 'r': '\r', 't': '\t', 'a': '\a', '\\': '\\', '"': '"', "'": "'"}
    while i < len(body):
        c = body[i]
        if c != '\\' or i + 1 == len(body):
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt in escapes:
            out.append(escapes[nxt])
            i += 2
        elif nxt in 'xX':
            m = re.match(r'[0-9a-fA-F]{1,2}', body[i + 2:])
            if not m:
                raise ScriptError('bad \\x escape in ' + token)
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def tokenize(line, where):
    tokens = []
    pos = 0
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            raise ScriptError('%s: cannot read "%s"' % (where, line[pos:]))
        pos = m.end()
        if m.lastgroup != 'space':
            tokens.append((m.lastgroup, m.group(0)))
    return tokens


def split_args(tokens):
    """Comma-separated groups of tokens."""
    groups = [[]]
    for kind, text in tokens:
        if kind == 'punct' and text == ',':
            groups.append([])
        else:
            groups[-1].append((kind, text))
    return groups


class Script:
    def __init__(self):
        self.names = dict(SYSTEM_NAMES)
        # name -> (parameters, or None for an object-like macro; body tokens)
        self.macros = {}
        self.dialogs = []
        self.strings = []
        self.icons = []

    # --- values ----------------------------------------------------------------

    def value(self, tokens, where):
        """An integer expression: numbers and names joined by | + -."""
        total = 0
        op = '|'
        negative = False
        for kind, text in tokens:
            if kind == 'punct' and text in '()':
                continue
            if kind == 'punct' and text in '|+-':
                if op is None:
                    op = text
                elif text == '-':
                    negative = not negative
                continue
            if kind == 'number':
                v = int(text.rstrip('lLuU'), 0)
            elif kind == 'name' and text in self.names:
                v = self.names[text]
            else:
                raise ScriptError('%s: unknown value %s' % (where, text))
            if negative:
                v = -v
            if op == '|':
                total |= v
            elif op == '+':
                total += v
            else:
                total -= v
            op = None
            negative = False
        return total

    def define(self, line, where):
        # A parenthesis right after the name makes a function-like macro.
        m = re.match(r'#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)(?:\(([^)]*)\))?\s*(.*)$', line)
        if not m:
            return
        name, params, body = m.groups()
        try:
            tokens = tokenize(body, where)
        except ScriptError:
            return  # made of what no template uses
        self.macros[name] = ([p.strip() for p in params.split(',')] if params is not None else None, tokens)
        if params is None and tokens:
            try:
                self.names[name] = self.value(tokens, where)
            except ScriptError:
                pass  # not a number (a text, a list): no dialog uses it as an id

    def expand(self, tokens, where, active=frozenset()):
        """The tokens with their macros replaced as the C preprocessor does:
        a function-like macro's arguments are expanded before they take the
        place of its parameters, except after #, which makes a literal of
        their spelling; no macro is expanded within itself."""
        out = []
        i = 0
        while i < len(tokens):
            kind, text = tokens[i]
            macro = self.macros.get(text) if kind == 'name' and text not in active else None
            is_call = macro is not None and macro[0] is not None
            if macro is None or (is_call and tokens[i + 1:i + 2] != [('punct', '(')]):
                out.append(tokens[i])
                i += 1
                continue
            params, body = macro
            if not is_call:
                out.extend(self.expand(body, where, active | {text}))
                i += 1
                continue
            args, i = self.arguments(tokens, i + 2, where)
            if len(args) != len(params):
                raise ScriptError('%s: %s takes %d arguments' % (where, text, len(params)))
            replaced = []
            j = 0
            while j < len(body):
                if body[j] == ('punct', '#') and j + 1 < len(body) and body[j + 1][1] in params:
                    spelling = ' '.join(t for _, t in args[params.index(body[j + 1][1])])
                    replaced.append(('string', '"%s"' % spelling.replace('\\', '\\\\').replace('"', '\\"')))
                    j += 2
                elif body[j][0] == 'name' and body[j][1] in params:
                    replaced.extend(self.expand(args[params.index(body[j][1])], where, active))
                    j += 1
                else:
                    replaced.append(body[j])
                    j += 1
            out.extend(self.expand(replaced, where, active | {text}))
        return out

    @staticmethod
    def arguments(tokens, i, where):
        """A macro call's arguments from tokens[i] on, and where they end."""
        args = [[]]
        depth = 0
        while i < len(tokens):
            token = tokens[i]
            i += 1
            if token == ('punct', ')') and depth == 0:
                return args, i
            if token == ('punct', ',') and depth == 0:
                args.append([])
                continue
            if token == ('punct', '('):
                depth += 1
            elif token == ('punct', ')'):
                depth -= 1
            args[-1].append(token)
        raise ScriptError(where + ': a macro call without its closing parenthesis')

    # --- reading ---------------------------------------------------------------

    def read(self, path):
        with open(path, encoding='utf-8-sig') as f:
            text = f.read()
        text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
        lines = []
        for number, line in enumerate(text.split('\n'), 1):
            lines.append((self.strip_comment(line).strip(), '%s:%d' % (path, number)))
        self.parse(lines, os.path.dirname(path))

    @staticmethod
    def strip_comment(line):
        in_string = False
        for i, c in enumerate(line):
            if c == '"':
                in_string = not in_string
            elif not in_string and line.startswith('//', i):
                return line[:i]
        return line

    def include(self, name, folder):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            raise ScriptError('included file not found: ' + path)
        with open(path, encoding='utf-8-sig') as f:
            text = f.read()
        # A line that ends in a backslash goes on in the next one.
        for number, line in enumerate(text.replace('\\\n', ' ').split('\n'), 1):
            line = self.strip_comment(line).strip()
            if line.startswith('#'):
                self.define(line, '%s:%d' % (path, number))

    def parse(self, lines, folder):
        i = 0
        while i < len(lines):
            line, where = lines[i]
            i += 1
            if not line:
                continue
            if line.startswith('#'):
                m = re.match(r'#\s*include\s+"([^"]+)"', line)
                if m:
                    self.include(m.group(1), folder)
                elif re.match(r'#\s*(define)\b', line):
                    self.define(line, where)
                elif re.match(r'#\s*(if|ifdef|ifndef|elif|else|endif)\b', line):
                    raise ScriptError(where + ': conditional sections are not read')
                continue
            tokens = tokenize(line, where)
            words = [t for _, t in tokens]
            if words[0] == 'STRINGTABLE':
                i = self.stringtable(lines, i)
            elif len(words) > 1 and words[1] in ('DIALOG', 'DIALOGEX'):
                i = self.dialog(tokens, lines, i, where)
            elif len(words) > 2 and words[1] == 'ICON':
                self.icons.append(self.value(tokens[:1], where))
            elif words[0] in ('BEGIN', '{'):
                i = self.skip_block(lines, i)
            # Anything else (LANGUAGE, the version block's header, the
            # manifest) is not the twin's business.

    @staticmethod
    def skip_block(lines, i):
        depth = 1
        while i < len(lines) and depth:
            first = lines[i][0].split(None, 1)[0] if lines[i][0] else ''
            if first in ('BEGIN', '{'):
                depth += 1
            elif first in ('END', '}'):
                depth -= 1
            i += 1
        return i

    def stringtable(self, lines, i):
        while i < len(lines) and lines[i][0] not in ('BEGIN', '{'):
            i += 1
        i += 1
        while i < len(lines):
            line, where = lines[i]
            i += 1
            if not line:
                continue
            if line in ('END', '}'):
                return i
            groups = split_args(tokenize(line, where))
            if len(groups) == 1:  # id "text" without a comma
                toks = groups[0]
                groups = [toks[:-1], toks[-1:]]
            text = groups[-1]
            if len(text) != 1 or text[0][0] != 'string':
                raise ScriptError(where + ': a string table line is an id and a text')
            self.strings.append((self.value(groups[0], where), unquote(text[0][1])))
        raise ScriptError('string table without END')

    def dialog(self, tokens, lines, i, where):
        groups = split_args(tokens[2:])
        dialog = {
            'id': self.value(tokens[:1], where),
            'rect': [self.value(g, where) for g in groups[:4]],
            'style': 0x80000000 | 0x00C00000 | 0x00080000,  # the compiler's default
            'exstyle': 0,
            'caption': '',
            'controls': [],
        }
        style_given = False
        while i < len(lines):
            line, where = lines[i]
            i += 1
            if not line:
                continue
            toks = tokenize(line, where)
            word = toks[0][1]
            if word in ('BEGIN', '{'):
                break
            if word == 'STYLE':
                dialog['style'] = self.value(toks[1:], where)
                style_given = True
            elif word == 'EXSTYLE':
                dialog['exstyle'] = self.value(toks[1:], where)
            elif word == 'CAPTION':
                dialog['caption'] = unquote(toks[1][1])
                if not style_given:
                    dialog['style'] |= 0x00C00000
            # FONT, LANGUAGE, MENU, CLASS: the twin has no use for them.
        while i < len(lines):
            line, where = lines[i]
            i += 1
            if not line:
                continue
            if line in ('END', '}'):
                self.dialogs.append(dialog)
                return i
            dialog['controls'].append(self.control(tokenize(line, where), where))
        raise ScriptError(where + ': dialog without END')

    def control(self, tokens, where):
        word = tokens[0][1]
        args = split_args(tokens[1:])

        def text_of(group):
            # Literals side by side are one text, as in C.
            literals = self.expand(group, where)
            if literals and all(kind == 'string' for kind, _ in literals):
                return ''.join(unquote(text) for _, text in literals)
            self.value(group, where)  # a resource id (an icon): no text
            return ''

        if word == 'CONTROL':
            if len(args) < 8:
                raise ScriptError(where + ': CONTROL needs text, id, class, style, x, y, w, h')
            klass = args[2]
            if len(klass) != 1 or klass[0][0] != 'string':
                raise ScriptError(where + ': the control class must be a quoted name')
            return {
                'text': text_of(args[0]),
                'id': self.value(args[1], where),
                'class': unquote(klass[0][1]),
                'style': self.combine(CONTROL_DEFAULT, args[3], where),
                'rect': [self.value(g, where) for g in args[4:8]],
            }
        if word in CLASSIC:
            klass, default, has_text = CLASSIC[word]
            if len(args) < 6:
                raise ScriptError(where + ': %s needs text, id, x, y, w, h' % word)
            style = default
            if len(args) > 6:
                style = self.combine(default, args[6], where)
            return {
                'text': text_of(args[0]) if has_text else '',
                'id': self.value(args[1], where),
                'class': klass,
                'style': style,
                'rect': [self.value(g, where) for g in args[2:6]],
            }
        raise ScriptError(where + ': unknown control statement ' + word)

    def combine(self, default, tokens, where):
        """default | the given bits, less every NOT name."""
        total = default
        negate = False
        for kind, text in tokens:
            if kind == 'name' and text == 'NOT':
                negate = True
                continue
            if kind == 'punct':
                continue
            v = self.value([(kind, text)], where)
            total = total & ~v if negate else total | v
            negate = False
        return total & 0xFFFFFFFF


# --- output ------------------------------------------------------------------

def c_string(text):
    """A C++ literal of the UTF-8 bytes; octal escapes never swallow a digit."""
    out = ['"']
    for b in text.encode('utf-8'):
        c = chr(b)
        if c == '"' or c == '\\':
            out.append('\\' + c)
        elif 0x20 <= b < 0x7F and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    out.append('"')
    return ''.join(out)


def write(script, source, path):
    lines = [
        '// Generated from %s by tools/rc_table.py. Do not edit.' % os.path.basename(source),
        '#include "ResourceTable.h"',
        '',
        'namespace {',
    ]
    for d in script.dialogs:
        lines.append('const QvControlResource kControls%d[] = {' % d['id'])
        for c in d['controls']:
            lines.append('    {%d, %s, %s, 0x%08XU, %d, %d, %d, %d},' % (
                c['id'], c_string(c['class']), c_string(c['text']),
                c['style'] & 0xFFFFFFFF, *c['rect']))
        if not d['controls']:
            lines.append('    {0, "", "", 0, 0, 0, 0, 0},')
        lines.append('};')
    lines.append('const QvDialogResource kDialogs[] = {')
    for d in script.dialogs:
        lines.append('    {%dU, %s, 0x%08XU, 0x%08XU, %d, %d, %d, %d, kControls%d, %d},' % (
            d['id'], c_string(d['caption']), d['style'] & 0xFFFFFFFF,
            d['exstyle'] & 0xFFFFFFFF, *d['rect'], d['id'], len(d['controls'])))
    lines.append('};')
    lines.append('const QvStringResource kStrings[] = {')
    for sid, text in script.strings:
        lines.append('    {%dU, %s},' % (sid, c_string(text)))
    if not script.strings:
        lines.append('    {0U, ""},')
    lines.append('};')
    lines.append('const UINT kIcons[] = {%s};' % (
        ', '.join('%dU' % i for i in script.icons) or '0U'))
    lines.append('}  // namespace')
    lines.append('')
    lines.append('const QvResourceTable g_qvResources = {kDialogs, %d, kStrings, %d, kIcons, %d};' % (
        len(script.dialogs), len(script.strings), len(script.icons)))
    content = '\n'.join(lines) + '\n'
    # Left alone when unchanged, so that nothing relinks for nothing.
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(content)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    script = Script()
    try:
        script.read(argv[1])
    except ScriptError as error:
        sys.stderr.write('rc_table.py: %s\n' % error)
        return 1
    if not script.dialogs:
        sys.stderr.write('rc_table.py: no dialog in %s\n' % argv[1])
        return 1
    write(script, argv[1], argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
