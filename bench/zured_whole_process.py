#!/usr/bin/env python3
"""Whole-process speed of `zured --iq-file` on a 256 MiB raw capture.

Goals: peak resident memory at most 1.5 times the file size, and wall time at most 3 times
that of `cat` copying the file to /dev/null (no printed byte depends on a digest of the
whole capture). Each figure is the best of a few runs on a warm page cache. Exits 1 when a
goal is missed.

usage: zured_whole_process.py [path/to/zorvik-roza]
"""
import os
import sys
import tempfile

from whole_process_support import best, verdict, warm_page_cache

FILE_BYTES = 256 * 1024 * 1024
RUNS = 5
MEMORY_FACTOR = 1.5
TIME_FACTOR = 3.0


def write_capture(path):
    # A deterministic, non-constant pattern: a 1 MiB block of a simple generator repeated.
    block = bytearray(1024 * 1024)
    x = 0x2545F491
    for k in range(len(block)):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        block[k] = (x >> 16) & 0xFF
    with open(path, "wb") as f:
        for _ in range(FILE_BYTES // len(block)):
            f.write(block)


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build-bench/zorvik-roza"
    with tempfile.TemporaryDirectory() as tmp:
        capture = os.path.join(tmp, "capture.cu8")
        write_capture(capture)
        warm_page_cache(capture)
        cat_s = best(["sh", "-c", 'exec cat "$0" > /dev/null', capture], RUNS).wall_s
        zured = best([exe, "zured", "--iq-file", capture], RUNS)
        if zured.status != 0:
            sys.exit(f"zured ended with {zured.status}: {zured.err}")
        zured_s, zured_rss = zured.wall_s, zured.peak_bytes

    mem_limit = MEMORY_FACTOR * FILE_BYTES
    time_limit = TIME_FACTOR * cat_s
    print(f"zured --iq-file, {FILE_BYTES >> 20} MiB raw capture (best of {RUNS}):")
    print(f"  wall {zured_s * 1000:.1f} ms   (cat to /dev/null {cat_s * 1000:.1f} ms, "
          f"limit {time_limit * 1000:.1f} ms = {TIME_FACTOR}x)")
    print(f"  peak memory {zured_rss / 2**20:.1f} MiB   (limit {mem_limit / 2**20:.0f} MiB = "
          f"{MEMORY_FACTOR}x the file)")
    failed = []
    if zured_s > time_limit:
        failed.append("wall time")
    if zured_rss > mem_limit:
        failed.append("peak memory")
    return verdict(failed)


if __name__ == "__main__":
    sys.exit(main())
