#!/usr/bin/env python3
"""Outside judge of the JSON reports: Python's json module parses the report and prints
it again with two-space indentation, sorted keys and raw UTF-8; the two texts must be
equal byte for byte. Reports hold only integers, booleans, strings and arrays."""
import json
import sys


def check(value, where):
    if isinstance(value, dict):
        for key, item in value.items():
            check(item, f"{where}.{key}")
    elif isinstance(value, list):
        for i, item in enumerate(value):
            check(item, f"{where}[{i}]")
    elif isinstance(value, float):
        raise ValueError(f"{where}: not an integer: {value!r}")
    elif value is None:
        raise ValueError(f"{where}: null")


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    value = json.loads(text)
    check(value, "$")
    again = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    if again != text:
        for n, (a, b) in enumerate(zip(again.splitlines(), text.splitlines())):
            if a != b:
                print(f"line {n + 1}: expected {a!r}, got {b!r}")
                break
        else:
            print(f"lengths differ: expected {len(again)}, got {len(text)}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
