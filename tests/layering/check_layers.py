#!/usr/bin/env python3
"""Checks every include under src/ against the layer table (src/layers.txt), and that the
README's layout section prints the same table.

An include is read as the compiler reads it: line splices joined, comments dropped, any
spacing, "#" or "%:", include, include_next or import, the quoted or the bracketed form.
Its file is found as the compiler finds it: a quoted name beside the including file first,
then from src/; a bracketed name from src/. A name that reaches a file under src/ (after
"..", symbolic links and absolute paths are followed) is a project include and is judged
by that file's folder, however it is spelled; a name that reaches nothing under src/ is a
system or third-party header and is not judged. An include by a macro cannot be judged and
is refused."""
import os
import re
import sys

SPLICE = re.compile(r"\\[ \t\f\v]*$")
# What hides text from the preprocessor (comments) or could hide a comment opener from it
# (literals, and the numbers and names that a quote may stand inside of).
LEXEME = re.compile(
    r"""(?P<block>/\*.*?\*/)
      | (?P<line>//[^\n]*)
      | (?P<raw>(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
      | (?P<name>[A-Za-z_]\w*)
      | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
      | (?P<string>"(?:\\.|[^"\\\n])*")
      | (?P<char>'(?:\\.|[^'\\\n])*')
      | (?P<newline>\n)""",
    re.DOTALL | re.VERBOSE)
DIRECTIVE = re.compile(r"^[ \t\f\v]*(?:#|%:)[ \t\f\v]*(?:include_next|include|import)\b[ \t\f\v]*(.*)$")
OPERAND = re.compile(r'"(?P<quoted>[^"]*)"|<(?P<bracketed>[^>]*)>')


def joined_lines(text):
    """Joins backslash-newline splices. A joined line keeps its first line's number: the
    newlines it swallowed follow it as empty lines."""
    out, pending = [], []
    for line in text.split("\n"):
        splice = SPLICE.search(line)
        if splice:
            pending.append(line[:splice.start()])
            continue
        out.append("".join(pending) + line)
        out.extend([""] * len(pending))
        pending = []
    if pending:
        out.append("".join(pending))
        out.extend([""] * (len(pending) - 1))
    return "\n".join(out)


def without_comments(text):
    """Replaces each comment by a space, as the preprocessor does, and a raw string by an
    empty one. The newlines they swallowed follow the line they end on, so that every line
    keeps its number."""
    out, deferred, position = [], 0, 0
    for lexeme in LEXEME.finditer(text):
        kind = lexeme.lastgroup
        if kind not in ("block", "line", "raw", "newline"):
            continue
        out.append(text[position:lexeme.start()])
        position = lexeme.end()
        if kind == "newline":
            out.append("\n" * (1 + deferred))
            deferred = 0
        elif kind == "line":
            out.append(" ")
        else:
            out.append(" " if kind == "block" else '""')
            deferred += lexeme.group().count("\n")
    out.append(text[position:])
    out.append("\n" * deferred)
    return "".join(out)


def includes(text):
    """Yields (line, written name or None, quoted) for every include directive."""
    if text.startswith("\ufeff"):
        text = text[1:]
    for number, line in enumerate(without_comments(joined_lines(text)).split("\n"), 1):
        directive = DIRECTIVE.match(line)
        if not directive:
            continue
        operand = OPERAND.match(directive.group(1))
        if not operand:
            yield number, None, False
        elif operand.group("quoted") is not None:
            yield number, operand.group("quoted"), True
        else:
            yield number, operand.group("bracketed"), False


def read_table(path):
    order, allowed, errors = [], {}, []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        folder, *deps = line.split()
        deps = [] if deps == ["-"] else deps
        for dep in deps:
            known = [f for f in order if f == dep or (dep == "rf/*" and f.startswith("rf/"))]
            if not known:
                errors.append(f"{path}:{number}: {folder} names {dep}, which is not on an earlier line")
        if folder in allowed:
            errors.append(f"{path}:{number}: {folder} stands twice")
        order.append(folder)
        allowed[folder] = deps
    return order, allowed, errors


def folder_of(rel, order):
    # The longest table folder that holds the path: "rf/iq/x.hpp" -> "rf/iq".
    best = None
    for folder in order:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def may_include(src, dst, allowed):
    if src == dst:
        return True
    return any(dst == dep or (dep == "rf/*" and dst.startswith("rf/")) for dep in allowed[src])


def project_file(name, quoted, directory, src_root):
    """The path from src/ of the file the compiler opens for this include, with whether it
    was found beside the including file; None when that file is not under src/."""
    bases = [(directory, True)] if quoted else []
    bases.append((src_root, False))
    for base, beside in bases:
        path = os.path.join(base, name)
        if os.path.isfile(path):
            real_root = os.path.realpath(src_root)
            real = os.path.realpath(path)
            if os.path.commonpath([real, real_root]) != real_root:
                return None
            return os.path.relpath(real, real_root), beside
    return None


def judge_file(path, rel, src, src_root, order, allowed):
    errors = []
    text = open(path, encoding="utf-8", errors="surrogateescape").read()
    for line, name, quoted in includes(text):
        where = f"src/{rel}:{line}"
        if name is None:
            errors.append(f"{where}: includes by a macro, which cannot be judged; name the file")
            continue
        found = project_file(name, quoted, os.path.dirname(path), src_root)
        if found is None:
            continue
        target, beside = found
        dst = folder_of(target, order)
        if dst is None:
            errors.append(f"{where}: includes {target}, whose folder is not in the layer table")
        elif not may_include(src, dst, allowed):
            errors.append(f"{where}: {src} may not include {target} ({dst})")
        if beside:
            errors.append(f"{where}: includes {name} by a relative path; name it from src/")
    return errors


def main(root):
    src_root = os.path.join(root, "src")
    table_path = os.path.join(src_root, "layers.txt")
    order, allowed, errors = read_table(table_path)
    # Every file under src/ may be included, whatever its name, so every file is read.
    for directory, folders, files in os.walk(src_root):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, src_root)
            if rel == "layers.txt" or not os.path.isfile(path):
                continue
            src = folder_of(rel, order)
            if src is None:
                errors.append(f"src/{rel}: its folder is not in the layer table")
                continue
            errors += judge_file(path, rel, src, src_root, order, allowed)

    # The README shows the table's lines (comments aside) as an indented block.
    table_lines = [l.rstrip() for l in open(table_path, encoding="utf-8") if l.strip() and not l.startswith("#")]
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    block = "\n".join("    " + l for l in table_lines)
    if block not in readme:
        errors.append("README.md: the layout section does not print the layer table of src/layers.txt")

    for error in errors:
        print(error)
    print(f"{len(order)} folders; {'ok' if not errors else f'{len(errors)} violations'}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.getcwd()))
