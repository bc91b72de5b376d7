#!/usr/bin/env python3
"""Every C++ file under src/, tests/, fuzz/ and bench/ is in the house format that
.clang-format describes: prints each file clang-format would change, and exits 1 where any.
Where clang-format itself fails (a .clang-format it cannot read or parse), it prints
clang-format's own words and exits 1 too: a format nobody could check passes nothing."""
import pathlib
import re
import shutil
import subprocess
import sys

# clang-format --dry-run reports each change it would make as this warning, then the line
# it is on and a caret under the place.
FINDING = ": warning: code should be clang-formatted [-Wclang-format-violations]"
FINDING_LINES = 3
# Where one of clang-format's own messages starts (the lines after it belong to it).
MESSAGE_START = re.compile(r"^(\S.*: (error|warning|note): |Error |error: )")


def check_batch(clang_format, root, batch):
    """The files of the batch that clang-format would change, and its status and every
    other line it wrote, which are its own errors. Without -Werror its status is non-zero
    only where it failed; the text is split on newlines alone, as the files' lines are."""
    result = subprocess.run([clang_format, "--dry-run", *batch], cwd=root, capture_output=True)
    lines = result.stderr.decode("utf-8", "replace").split("\n")
    differing, other = set(), []
    at = 0
    while at < len(lines):
        if lines[at].endswith(FINDING):
            differing.add(lines[at][:-len(FINDING)].rsplit(":", 2)[0])
            at += FINDING_LINES
            continue
        if lines[at]:
            other.append(lines[at])
        at += 1
    return differing, result.returncode, other


def messages(lines):
    """The lines grouped into clang-format's messages, each once: it says the same for every
    file that meets the same broken configuration."""
    grouped = []
    for line in lines:
        if MESSAGE_START.match(line) or not grouped:
            grouped.append([line])
        else:
            grouped[-1].append(line)
    unique = []
    for message in grouped:
        if message not in unique:
            unique.append(message)
    return unique


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    clang_format = shutil.which("clang-format")
    if not clang_format:
        print("clang-format is missing: scripts/install-deps.sh installs it")
        return 1
    files = sorted(str(path) for folder in ("src", "tests", "fuzz", "bench")
                   for pattern in ("*.cpp", "*.hpp") for path in (root / folder).rglob(pattern))
    differing, statuses, said = set(), set(), []
    for start in range(0, len(files), 64):
        batch_differing, status, other = check_batch(clang_format, root, files[start:start + 64])
        differing |= batch_differing
        if status != 0:
            statuses.add(status)
        said += other
    for path in sorted(differing):
        print(f"{pathlib.Path(path).relative_to(root)}: not in the house format (clang-format -i fixes it)")
    if statuses or said:
        status_text = ", ".join(str(status) for status in sorted(statuses)) or "0"
        print(f"clang-format failed (exit status {status_text}); in its words:")
        for message in messages(said) or [["(nothing)"]]:
            print("\n".join(message))
    return 1 if differing or statuses or said else 0


if __name__ == "__main__":
    sys.exit(main())
