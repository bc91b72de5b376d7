#!/usr/bin/env python3
"""Whole-process speed: each command runs as a fresh process, alternating with its
reference, and the median of the per-pair time ratios is printed.

  help          against a one-line C program built here with the system's cc
  render-frame  (1440x900) against `b3sum --num-threads 1` of the frame's raw RGBA pixels

Usage: bench/whole_process.py path/to/zorvik-roza [runs]
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def run_time(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def paired(a, b, runs):
    run_time(a)  # warm the page cache and the dynamic loader's files
    run_time(b)
    ta, tb = [], []
    for _ in range(runs):
        ta.append(run_time(a))
        tb.append(run_time(b))
    ratios = [x / y for x, y in zip(ta, tb)]
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios)


def png_rgba(path):
    """The RGBA pixels of a PNG written by render-frame (8-bit RGBA, Sub filter)."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", data[pos + 8:pos + 16])
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray()
    for y in range(height):
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if raw[y * (stride + 1)] != 1:
            raise SystemExit("unexpected PNG filter")
        for x in range(4, stride):
            row[x] = (row[x] + row[x - 4]) & 0xFF
        out += row
    return bytes(out)


def main():
    exe = os.path.abspath(sys.argv[1])
    runs = max(7, int(sys.argv[2]) if len(sys.argv) > 2 else 15)
    with tempfile.TemporaryDirectory() as tmp:
        c_source = os.path.join(tmp, "one_line.c")
        one_line = os.path.join(tmp, "one_line")
        with open(c_source, "w") as f:
            f.write('#include <stdio.h>\nint main(void) { puts("one line"); return 0; }\n')
        subprocess.run(["cc", "-O2", c_source, "-o", one_line], check=True)

        a, b, ratio = paired([exe, "help"], [one_line], runs)
        print(f"help vs one-line C program: {a * 1e3:.2f} ms vs {b * 1e3:.2f} ms, median ratio {ratio:.2f}x (goal <= 1.5x)")

        png = os.path.join(tmp, "frame.png")
        raw = os.path.join(tmp, "frame.rgba")
        subprocess.run([exe, "render-frame", "--out", png], stdout=subprocess.DEVNULL, check=True)
        with open(raw, "wb") as f:
            f.write(png_rgba(png))
        a, b, ratio = paired([exe, "render-frame", "--out", png], ["b3sum", "--num-threads", "1", raw], runs)
        print(f"render-frame 1440x900 vs b3sum of its pixels: {a * 1e3:.2f} ms vs {b * 1e3:.2f} ms, "
              f"median ratio {ratio:.2f}x (goal <= 3x)")


if __name__ == "__main__":
    main()
