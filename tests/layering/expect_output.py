#!/usr/bin/env python3
"""Runs the layer check on a tree and compares what it prints with the tree's
expected_output.txt, line for line; the check must end with status 1. A check that misses
one refusal, or prints one more, fails."""
import difflib
import os
import subprocess
import sys


def main(check, root):
    run = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
    expected = open(os.path.join(root, "expected_output.txt"), encoding="utf-8").read()
    ok = run.returncode == 1 and run.stdout == expected
    if not ok:
        print(f"status {run.returncode} (expected 1)")
        sys.stdout.writelines(difflib.unified_diff(
            expected.splitlines(True), run.stdout.splitlines(True), "expected", "printed"))
        sys.stdout.write(run.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
