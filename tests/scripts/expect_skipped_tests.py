#!/usr/bin/env python3
"""Runs scripts/skipped_tests.py as `make test` does and compares what it prints with the
case's expected output, line for line. It must exit 0 whatever the tests did, and print
nothing on its standard error.

Usage: expect_skipped_tests.py SCRIPT FOLDER CASE
FOLDER holds the results file and the expected outputs. Its ctest-results.xml is what
ctest 3.25 wrote with --output-junit for a small GoogleTest program of six tests: one
passed, one failed, one skipped with a two-line reason, one skipped with a reason longer
than the list shows, one disabled, and one whose program was never built (ctest counts it
failed, though its JUnit entry carries a <skipped> mark)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from expected_output import matches  # noqa: E402

# Each case: the arguments after the script, and the file of its expected output.
CASES = {
    # One build's results.
    "results": (["release build={results}"], "expected_output.txt"),
    # As `make test` passes them when the sanitizer build never got to its tests.
    "missing": (["release build={results}", "sanitizer build={missing}"], "expected_output_missing.txt"),
    # A folder where the results file should be.
    "folder": (["release build={results}", "sanitizer build={folder}"], "expected_output_folder.txt"),
}


def main(script, folder, case):
    arguments, expected_name = CASES[case]
    with tempfile.TemporaryDirectory() as empty:
        paths = {"results": os.path.join(folder, "ctest-results.xml"), "missing": os.path.join(empty, "ctest-results.xml"),
                 "folder": empty}
        run = subprocess.run([sys.executable, script] + [argument.format(**paths) for argument in arguments],
                             capture_output=True, text=True)
    with open(os.path.join(folder, expected_name), encoding="utf-8") as file:
        expected = file.read()
    return 0 if matches(run, expected, 0, quiet_stderr=True) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
