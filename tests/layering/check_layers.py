#!/usr/bin/env python3
"""Checks every #include "..." under src/ against the layer table (src/layers.txt), and
that the README's layout section prints the same table.

A project include names its file from src/ ("rf/iq/iq_capture.hpp"); an include that
does not resolve there is a third-party header and is not judged, unless it resolves
beside the including file, which would hide a folder crossing."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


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


def main(root):
    src_root = os.path.join(root, "src")
    table_path = os.path.join(src_root, "layers.txt")
    order, allowed, errors = read_table(table_path)
    for directory, _, files in os.walk(src_root):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".h")):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, src_root)
            src = folder_of(rel, order)
            if src is None:
                errors.append(f"src/{rel}: its folder is not in the layer table")
                continue
            text = open(path, encoding="utf-8").read()
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                if os.path.isfile(os.path.join(src_root, target)):
                    dst = folder_of(target, order)
                    if dst is None:
                        errors.append(f"src/{rel}:{line}: includes {target}, whose folder is not in the layer table")
                    elif not may_include(src, dst, allowed):
                        errors.append(f"src/{rel}:{line}: {src} may not include {target} ({dst})")
                elif os.path.isfile(os.path.join(directory, target)):
                    errors.append(f"src/{rel}:{line}: includes {target} by a relative path; name it from src/")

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
