"""The check both script tests make of a finished run: its exit status and its standard
output, line for line against the expected text. What differs is printed as a unified
diff, with the run's standard error after it."""
import difflib
import sys


def matches(run, expected, status, quiet_stderr=False):
    """Whether the run ended with `status` and printed `expected` (and, with quiet_stderr,
    nothing on its standard error); prints what differs where it did not."""
    ok = run.returncode == status and run.stdout == expected and (not quiet_stderr or run.stderr == "")
    if not ok:
        print(f"status {run.returncode} (expected {status})")
        sys.stdout.writelines(difflib.unified_diff(
            expected.splitlines(True), run.stdout.splitlines(True), "expected", "printed"))
        sys.stdout.write(run.stderr)
    return ok
