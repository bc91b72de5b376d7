#!/usr/bin/env python3
"""Every C++ file under src/, tests/, fuzz/ and bench/ is in the house format that
.clang-format describes: prints each file clang-format would change, and exits 1 where any."""
import pathlib
import shutil
import subprocess
import sys


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    clang_format = shutil.which("clang-format")
    if not clang_format:
        print("clang-format is missing: scripts/install-deps.sh installs it")
        return 1
    files = sorted(str(path) for folder in ("src", "tests", "fuzz", "bench")
                   for pattern in ("*.cpp", "*.hpp") for path in (root / folder).rglob(pattern))
    differing = []
    for start in range(0, len(files), 64):
        batch = files[start:start + 64]
        result = subprocess.run([clang_format, "--dry-run", "-Werror", *batch], cwd=root,
                                capture_output=True, text=True)
        if result.returncode != 0:
            differing += sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                                 if ": error: code should be clang-formatted" in line})
    for path in differing:
        print(f"{pathlib.Path(path).relative_to(root)}: not in the house format (clang-format -i fixes it)")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
