#!/usr/bin/env python3
"""Every test file keeps its names in a namespace named after the file, inside its
anonymous namespace, so that test files compiled together in one unit, in any grouping,
cannot collide. Prints each file that does not, and exits 1 where any."""
import pathlib
import re
import sys

# Outside it: includes, comments, blank lines, the enclosing namespaces, and declarations of
# C functions, which name one function wherever they are repeated.
ALLOWED_OUTSIDE = re.compile(r'^(\s*$|\s*//|#|namespace \w+ \{$|\}  // namespace \w+$|extern "C" [^{]*;$)')


def problems(path: pathlib.Path) -> list[str]:
    own = path.stem
    lines = path.read_text().split("\n")
    found = []
    depth = 0  # inside the file's own namespace
    for number, line in enumerate(lines, 1):
        if line == f"namespace {own} {{":
            if number < 2 or lines[number - 2] != "namespace {":
                found.append(f"{number}: namespace {own} is not right inside an anonymous namespace")
            depth += 1
        elif line == f"}}  // namespace {own}":
            if number >= len(lines) or lines[number] != "}  // namespace":
                found.append(f"{number}: namespace {own} does not close right before its anonymous namespace")
            depth -= 1
        elif depth == 0 and line != "namespace {" and line != "}  // namespace" and not ALLOWED_OUTSIDE.match(line):
            found.append(f"{number}: outside namespace {own}: {line.strip()}")
    if not any(line == f"namespace {own} {{" for line in lines):
        found.append(f"no namespace {own}")
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    failed = False
    for path in sorted(root.glob("tests/**/*_test.cpp")):
        if "upward_include" in path.parts:
            continue
        for problem in problems(path):
            print(f"{path.relative_to(root)}:{problem}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
