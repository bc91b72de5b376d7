#!/usr/bin/env python3
"""The house-format check where clang-format itself fails: a small tree holding one badly
formatted file and a .clang-format that clang-format cannot use. The check must end with
status 1 and say clang-format's own words, not pass for want of findings. The same tree
with the house's own .clang-format names the file, so the tree is one the check reads.

Usage: house_format_failures.py HOUSE_FORMAT_PY HOUSE_CLANG_FORMAT"""
import os
import pathlib
import subprocess
import sys
import tempfile

BADLY_FORMATTED = "int  main( ){return 0;}\n"
NAMED = "src/bad.cpp: not in the house format (clang-format -i fixes it)\n"


def run_check(check, root):
    run = subprocess.run([sys.executable, check, str(root)], capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main(check, house_config):
    house = pathlib.Path(house_config).read_text(encoding="utf-8")
    # (what .clang-format is, its text, whether it is unreadable, words clang-format says)
    cases = [
        ("an unknown key", house + "NoSuchKey: 3\n", False, "error: unknown key 'NoSuchKey'"),
        ("a value it cannot read", house.replace("IndentWidth: 4", "IndentWidth: four"), False,
         "error: invalid number"),
    ]
    # Root reads a file whatever its mode, and so does clang-format run by root.
    if os.geteuid() != 0:
        cases.append(("unreadable", house, True, "Permission denied"))
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "src").mkdir()
        (root / "src" / "bad.cpp").write_text(BADLY_FORMATTED, encoding="utf-8")
        config = root / ".clang-format"
        config.write_text(house, encoding="utf-8")
        status, said = run_check(check, root)
        if (status, said) != (1, NAMED):
            print(f"with the house's .clang-format: status {status}, said:\n{said}")
            failures += 1
        for what, text, unreadable, words in cases:
            config.write_text(text, encoding="utf-8")
            config.chmod(0 if unreadable else 0o644)
            status, said = run_check(check, root)
            if status != 1 or words not in said or "clang-format failed" not in said:
                print(f"with a .clang-format of {what}: status {status}, wanted 1 and '{words}'; said:\n{said}")
                failures += 1
        config.chmod(0o644)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
