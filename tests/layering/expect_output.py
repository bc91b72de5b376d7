#!/usr/bin/env python3
"""Runs the layer check on a tree and compares what it prints with the tree's
expected_output.txt, line for line; the check must end with status 1. A check that misses
one refusal, or prints one more, fails."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from expected_output import matches  # noqa: E402


def main(check, root):
    run = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
    expected = open(os.path.join(root, "expected_output.txt"), encoding="utf-8").read()
    return 0 if matches(run, expected, 1) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
