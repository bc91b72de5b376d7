#!/usr/bin/env python3
"""Lists the tests that skipped in each build's last ctest run, with the reason each gave.

Usage: skipped_tests.py NAME=RESULTS.xml [NAME=RESULTS.xml ...]
Each RESULTS.xml is ctest's --output-junit file; NAME says which build it is. A plain
user's run skips the tests that need root: the list shows what such a green run left out.
Exits 0 whatever the tests did, so that the run's status stays theirs."""
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest's output for GTEST_SKIP() << reason:
#   /path/file_test.cpp:81: Skipped
#   reason (one or more lines)
#   [  SKIPPED ] Suite.Name (0 ms)
SKIP_MARK = ": Skipped"
SKIPPED_LINE = "[  SKIPPED ]"
MOST_REASON_LINES = 6


def gtest_reason(output):
    """The text GoogleTest printed between the skip's location and its closing line."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.endswith(SKIP_MARK):
            reason = []
            for text in lines[at + 1:]:
                if text.startswith(SKIPPED_LINE):
                    break
                reason.append(text.rstrip())
            while reason and not reason[-1]:
                reason.pop()
            return reason
    return None


def is_skip(case, mark):
    """Whether ctest counted the test as skipped or disabled. Its JUnit file marks a test
    that could not start (a missing executable) the same way, but counts it failed."""
    if case.get("status") == "disabled":
        return True
    message = mark.get("message", "") if mark is not None else ""
    return message in ("SKIP_REGULAR_EXPRESSION_MATCHED", "Disabled") or message.startswith("SKIP_RETURN_CODE")


def skipped_tests(results_path):
    """(name, reason lines) of every skipped test, by name."""
    skipped = []
    for case in ElementTree.parse(results_path).getroot().iter("testcase"):
        mark = case.find("skipped")
        if not is_skip(case, mark):
            continue
        reason = gtest_reason(case.findtext("system-out") or "")
        if reason is None:
            # Not a GoogleTest skip: ctest's own word (disabled, a skip return code).
            reason = [mark.get("message", "") if mark is not None else case.get("status", "")]
        skipped.append((case.get("name", "?"), reason or ["(no reason given)"]))
    return sorted(skipped)


def main(arguments):
    if not arguments or any("=" not in argument for argument in arguments):
        sys.stderr.write(__doc__)
        return 2
    reports = []
    total = 0
    for argument in arguments:
        build, path = argument.split("=", 1)
        try:
            skipped = skipped_tests(path)
        except FileNotFoundError:
            reports.append((build, None, "no test results: its build or its tests did not run"))
            continue
        except ElementTree.ParseError as error:
            reports.append((build, None, f"test results not readable ({error})"))
            continue
        except OSError as error:
            # A folder or a file this user may not read where the results should be.
            reports.append((build, None, f"test results not readable ({error.strerror})"))
            continue
        total += len(skipped)
        reports.append((build, skipped, ""))

    names = ", ".join(build for build, _, _ in reports)
    if total == 0 and all(skipped is not None for _, skipped, _ in reports):
        print(f"Skipped tests: none ({names})")
        return 0
    print("Skipped tests, with the reason each gave:")
    for build, skipped, problem in reports:
        if skipped is None:
            print(f"  {build}: {problem}")
            continue
        if not skipped:
            print(f"  {build}: none")
            continue
        print(f"  {build}: {len(skipped)} skipped")
        for name, reason in skipped:
            shown = reason[:MOST_REASON_LINES]
            print(f"    {name}: {shown[0]}")
            for line in shown[1:]:
                print(f"      {line}")
            if len(reason) > len(shown):
                print(f"      ({len(reason) - len(shown)} more lines in the test's output)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
