#!/usr/bin/python3
"""The functions an installed header declares, and their agreement with the library's page.

    check_headers.py names HEADER       prints the declared functions, one per line, sorted
    check_headers.py docs HEADER DOC    checks every declared function against DOC

A page documents a function by a prototype (`int f(double* a, double* b)`, in a heading, a
table or a code block), by its argument names (`f(a, b)`), or by a heading naming it
followed by a table of its arguments numbered 1, 2, ... ("length of rmodel" is the argument
lrmodel). Types, names and order must agree; every declared function must be documented.
"""
import re
import sys

DECL = re.compile(r"\b(?:NUMLIB_API|SPLINE_API)\s+([^;{}()]*?)\b(\w+)\s*\(([^()]*)\)\s*;")


def norm(t):
    t = re.sub(r"\s+", " ", t.replace("NUMLIB_CALL", "")).strip()
    return re.sub(r"\s*\*\s*", "*", t).replace("*", "* ").strip().replace("* *", "**")


def params(text):
    """[(type, name)] of a parameter list; names only when the list has no types."""
    text = text.strip()
    if text in ("", "void"):
        return []
    out = []
    for p in text.split(","):
        m = re.match(r"^(.*?)(\w+)\s*$", p.strip(), re.S)
        out.append((norm(m.group(1)), m.group(2)) if m else ("?", p.strip()))
    return out


def declarations(header):
    text = open(header, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    return {m.group(2): (norm(m.group(1)), params(m.group(3))) for m in DECL.finditer(text)}


def documented(doc, name):
    """(return type or None, [(type or None, name)]) for every way the page gives name."""
    text = open(doc, encoding="utf-8").read()
    found = []
    proto = re.compile(r"(?:^|[\s`(])((?:const\s+)?[A-Za-z_]\w*\s*\**)\s*\b%s\s*\(([^()]*)\)" % re.escape(name), re.M)
    for m in proto.finditer(text):
        ret = norm(m.group(1))
        if ret not in ("int", "void", "const char*", "char*") and not ret.endswith("*"):
            continue
        found.append((ret, params(m.group(2))))
    for m in re.finditer(r"`%s\(([\w\s,]*)\)`" % re.escape(name), text):
        found.append((None, [(None, a.strip()) for a in m.group(1).split(",") if a.strip()]))
    # A heading naming the function, then a table whose rows start with 1, 2, ...
    for m in re.finditer(r"^#+ [^\n]*`%s`[^\n]*\n(.*?)(?=^#|\Z)" % re.escape(name), text, re.M | re.S):
        rows = re.findall(r"^\|\s*(\d+)\s*\|\s*([^|]+?)\s*\|", m.group(1), re.M)
        if rows and [int(r[0]) for r in rows] == list(range(1, len(rows) + 1)):
            names = [re.sub(r"^length of (\w+)$", r"l\1", r[1].strip("` ")) for r in rows]
            found.append((None, [(None, a) for a in names]))
    return found


def check(header, doc):
    bad = []
    decls = declarations(header)
    if not decls:
        bad.append("%s declares no function" % header)
    for name, (ret, args) in sorted(decls.items()):
        ways = documented(doc, name)
        if not ways:
            bad.append("%s: %s is not documented in %s" % (header, name, doc))
        for dret, dargs in ways:
            if dret is not None and dret != ret:
                bad.append("%s: %s returns %s, the page says %s" % (header, name, ret, dret))
            got = [(t if dt is not None else None, n) for (t, n), (dt, _) in zip(args, dargs)]
            if len(dargs) != len(args) or got != dargs:
                bad.append("%s: %s(%s), the page says (%s)" % (
                    header, name, ", ".join("%s %s" % a for a in args),
                    ", ".join(("%s %s" % a) if a[0] else a[1] for a in dargs)))
    return bad


def main(argv):
    if len(argv) == 3 and argv[1] == "names":
        print("\n".join(sorted(declarations(argv[2]))))
        return 0
    if len(argv) == 4 and argv[1] == "docs":
        bad = check(argv[2], argv[3])
        for b in bad:
            print("FAIL " + b)
        return 1 if bad else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
