#!/usr/bin/env python3
"""Whole-process cost of `match-s2p --file` on large Touchstone texts.

Goals: a 1 GiB file of 2-port rows, and a file of 1 GiB - 1 zero bytes (one line), each
peak at most 64 MiB of resident memory; the time per byte at 1 GiB is at most 1.5 times
the time per byte at 256 MiB (time grows linearly with size); 256 MiB of rows through a
pipe take at most 10 times what `cat` takes through the same pipe. Peak memory is what
GNU time (/usr/bin/time) reports. Exits 1 when a goal is missed.

usage: match_s2p_whole_process.py [path/to/zorvik-roza]
"""
import os
import sys
import tempfile

from whole_process_support import best, run, verdict, warm_page_cache

GIB = 1 << 30
SIZES = (256 << 20, GIB)
MEMORY_LIMIT = 64 << 20
LINEAR_FACTOR = 1.5
PIPE_FACTOR = 10.0
RUNS = 3
ROWS = (
    "880.0   -4.20   135.0    8.10   -45.0   -34.0   110.0   -9.80   120.0\n"
    "915.0  -14.60    84.0   19.80   -90.0   -39.2    74.0  -17.50    76.0\n"
    "950.0   -3.10    26.0    4.20  -152.0   -31.5    28.0   -6.40    22.0\n"
)
EXPECTED_SUMMARY = b"@ 915.00 MHz (.s2p): S11 -14.60 dB"


def write_rows(path, size):
    """A 2-port text of exactly `size` bytes: an option line, rows, and a comment to fill."""
    head = "! rows for the whole-process benchmark\n# MHZ S DB R 50\n"
    block = (ROWS * ((1 << 20) // len(ROWS))).encode()
    with open(path, "wb") as f:
        f.write(head.encode())
        left = size - len(head)
        while left > len(block) + 2:
            f.write(block)
            left -= len(block)
        f.write(b"!" + b"-" * (left - 2) + b"\n")


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build-bench/zorvik-roza"
    failed = []
    per_byte = {}
    with tempfile.TemporaryDirectory() as tmp:
        print(f"match-s2p --file (best of {RUNS}; limits {MEMORY_LIMIT >> 20} MiB, linear within {LINEAR_FACTOR}):")
        for size in SIZES:
            path = os.path.join(tmp, f"rows-{size >> 20}.s2p")
            write_rows(path, size)
            warm_page_cache(path)
            r = best([exe, "match-s2p", "--file", path], RUNS)
            wall, rss, status, out = r.wall_s, r.peak_bytes, r.status, r.out
            per_byte[size] = wall / size
            print(f"  {size >> 20:5} MiB of rows   {wall * 1000:8.1f} ms  {rss / 2**20:6.1f} MiB  "
                  f"{size / wall / 1e6:6.0f} MB/s  status {status}")
            if status != 0 or not out.startswith(EXPECTED_SUMMARY):
                failed.append(f"{size >> 20} MiB of rows: status {status}, {out[:80]!r}")
            if rss > MEMORY_LIMIT:
                failed.append(f"{size >> 20} MiB of rows: {rss >> 20} MiB")
            if size != SIZES[0]:
                os.unlink(path)
        ratio = per_byte[GIB] / per_byte[SIZES[0]]
        print(f"  time per byte, 1 GiB against 256 MiB: {ratio:.2f} (limit {LINEAR_FACTOR})")
        if ratio > LINEAR_FACTOR:
            failed.append("time does not grow linearly")

        zeros = os.path.join(tmp, "zeros.s2p")
        with open(zeros, "wb") as f:
            f.truncate(GIB - 1)
        r = run([exe, "match-s2p", "--file", zeros])
        wall, rss, status = r.wall_s, r.peak_bytes, r.status
        print(f"  1 GiB - 1 zero bytes {wall * 1000:8.1f} ms  {rss / 2**20:6.1f} MiB  status {status}")
        if status != 0 or rss > MEMORY_LIMIT:
            failed.append(f"zero bytes: status {status}, {rss >> 20} MiB")
        os.unlink(zeros)

        rows = os.path.join(tmp, f"rows-{SIZES[0] >> 20}.s2p")
        cat_s = best(["sh", "-c", 'cat "$0" | cat > /dev/null', rows], RUNS).wall_s
        r = best(["sh", "-c", 'cat "$0" | "$1" match-s2p --file /dev/stdin', rows, exe], RUNS)
        exe_s, status, out = r.wall_s, r.status, r.out
        print(f"  {SIZES[0] >> 20} MiB of rows through a pipe: match-s2p {exe_s * 1000:.1f} ms, cat {cat_s * 1000:.1f} ms, "
              f"ratio {exe_s / cat_s:.2f} (limit {PIPE_FACTOR})")
        if status != 0 or not out.startswith(EXPECTED_SUMMARY) or exe_s > PIPE_FACTOR * cat_s:
            failed.append("pipe time")
    return verdict(failed)


if __name__ == "__main__":
    sys.exit(main())
