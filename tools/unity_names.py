#!/usr/bin/env python3
"""Names that a unity build would let collide.

A unity build compiles a few sources of a target as one translation unit,
so the names each file keeps to itself (anonymous namespaces, `static` at
file scope) meet. A repeated variable, type or alias fails to compile, but a
function of one file can overload another's and quietly win a call meant
for it (a `Sheet(bool)` taking `Sheet({})`), which changes what the code
does. This lists every function declared privately in more than one source
of one unity file and exits with 1 when there is any.

  tools/unity_names.py BUILD_DIR

It reads the unity files CMake generated in BUILD_DIR (each names the
sources it includes), so it looks at the batches as they are built; a source
added to a target can move others into another batch, and the next configure
and check see that.
"""
import glob
import re
import sys
from collections import defaultdict

TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\S')


def strip(text):
    """The text without comments, string and character literals, and lines of
    the preprocessor (their line breaks kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]{0,16})\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append('""')
            i = j + 1
        elif c == '#' and (i == 0 or text[i - 1] == '\n' or text[:i].rstrip(' \t').endswith('\n')):
            # a preprocessor line, with its continuations
            j = i
            while True:
                k = text.find('\n', j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] == '\\':
                    j = k + 1
                    continue
                j = k
                break
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def private_names(path):
    """Names declared directly in an anonymous namespace, or `static` at
    namespace scope, of one source file."""
    try:
        text = strip(open(path, encoding='utf-8', errors='replace').read())
    except OSError:
        return set()
    tokens = TOKEN.findall(text)
    names = set()
    stack = []  # 'anon', 'ns:NAME' or 'block' for each open brace
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_scope = all(s == 'anon' or s.startswith('ns') for s in stack)
        if t == '{':
            if statement[:1] == ['namespace']:
                stack.append('anon' if len(statement) == 1 else 'ns:' + ''.join(statement[1:]))
                statement = []
            elif statement[:2] == ['extern', '""']:
                stack.append('ns:')
                statement = []
            else:
                if at_scope:
                    record(statement, stack, names)
                stack.append('block')
                statement = [] if at_scope else statement
        elif t == '}':
            if stack:
                stack.pop()
            if all(s == 'anon' or s.startswith('ns') for s in stack):
                statement = []
        elif t == ';':
            if at_scope:
                record(statement, stack, names)
                statement = []
        elif at_scope:
            statement.append(t)
        i += 1
    return names


def record(statement, stack, names):
    if not statement:
        return
    private = 'anon' in stack or statement[0] == 'static'
    if not private:
        return
    # Drop a template head.
    if statement[0] == 'template':
        depth = 0
        for k, t in enumerate(statement):
            if t == '<':
                depth += 1
            elif t == '>':
                depth -= 1
                if depth == 0:
                    statement = statement[k + 1:]
                    break
    # using-directives and namespace aliases may repeat.
    if not statement or statement[0] == 'namespace' or statement[:2] == ['using', 'namespace']:
        return
    # Only functions: two variables, types or aliases of one name in one
    # translation unit do not compile, but two functions overload, and a call
    # meant for one can quietly take the other.
    if statement[0] == 'using':
        return
    name = None
    for k, t in enumerate(statement):
        if t in ('=', '[', ':', '{') and not (t == ':' and k > 0 and statement[k - 1] == ':'):
            return
        if t == 'operator':
            return
        if t == '(':
            break
        if re.match(r'[A-Za-z_]\w*$', t) and t not in KEYWORDS:
            name = t
    else:
        return
    # Macros, and PrintTo, which GoogleTest finds by overloading on each type.
    if name and not re.match(r'[A-Z0-9_]+$', name) and name != 'PrintTo':
        scope = '::'.join(s[3:] for s in stack if s.startswith('ns:') and s[3:])
        names.add(scope + '::' + name if scope else name)


KEYWORDS = {
    'const', 'constexpr', 'static', 'inline', 'extern', 'unsigned', 'signed', 'int', 'long', 'short', 'char',
    'bool', 'float', 'double', 'void', 'auto', 'struct', 'class', 'enum', 'union', 'final', 'typename',
    'volatile', 'thread_local', 'mutable', 'noexcept', 'override', 'public', 'private', 'protected',
    'consteval', 'constinit', 'std', 'virtual', 'friend', 'explicit', 'static_assert',
}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = 0
    for unity in sorted(glob.glob(sys.argv[1] + '/**/Unity/unity_*.cxx', recursive=True)):
        sources = re.findall(r'^#include "([^"]+)"', open(unity).read(), re.M)
        where = defaultdict(list)
        for source in sources:
            for name in private_names(source):
                where[name].append(source)
        for name, files in sorted(where.items()):
            if len(files) > 1:
                found += 1
                print(f"unity: {unity}: '{name}' is declared privately in {len(files)} of its files: " +
                      ' '.join(files))
    if found:
        print(f"unity: {found} private names repeat within a unity file; give each its own name or share one "
              "declaration in a header")
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
