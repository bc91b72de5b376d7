#!/usr/bin/env python3
"""Whole-process cost of the four commands that read an input file, on hostile inputs.

Goals: on a 2 GiB sparse file, each of `pcap --file`, `match-s2p --file`,
`demod-wav --iq-file` and `zured --iq-file` ends within 30 s with peak resident memory
under 256 MiB, unless it refuses the file with "input larger than 1073741824 bytes".
256 MiB through a pipe (`zured --iq-file /dev/stdin`, `demod-wav --iq-file /dev/stdin`,
and a PCAP capture through `pcap --file /dev/stdin`) takes at most 2 times what `cat` takes through the same pipe.
Sparse PCAP captures whose records claim 2^30 - 16 bytes each (32 such records, snap
length 0xFFFFFFFF; one such record in a 2 GiB file): `pcap --file` ends within 10 s with
peak resident memory under 64 MiB, since no packet longer than 262,144 B is held.
Exits 1 when a goal is missed.

usage: input_cap_whole_process.py [path/to/zorvik-roza]
"""
import os
import struct
import sys
import tempfile

from whole_process_support import best, run, verdict, warm_page_cache

SPARSE_BYTES = 2 << 30
PIPE_BYTES = 256 << 20
MEMORY_LIMIT = 256 << 20
TIME_LIMIT_S = 30.0
PIPE_FACTOR = 2.0
RUNS = 5
CAP_ERROR = "input larger than 1073741824 bytes"
LONG_RECORD_BYTES = (1 << 30) - 16
LONG_RECORD_MEMORY_LIMIT = 64 << 20
LONG_RECORD_TIME_LIMIT_S = 10.0
COMMANDS = [["pcap", "--file"], ["match-s2p", "--file"], ["demod-wav", "--iq-file"], ["zured", "--iq-file"]]


def pipe_within_factor(exe, label, command, path):
    """Times `command` reading `path` through a pipe against cat through the same pipe."""
    warm_page_cache(path)
    cat_s = best(["sh", "-c", 'cat "$0" | cat > /dev/null', path], RUNS).wall_s
    exe_s = best(["sh", "-c", f'cat "$0" | "$1" {command} /dev/stdin > /dev/null', path, exe], RUNS).wall_s
    name = command.split()[0]
    print(f"{PIPE_BYTES >> 20} MiB {label}through a pipe (best of {RUNS}): {name} {exe_s * 1000:.1f} ms, "
          f"cat {cat_s * 1000:.1f} ms, ratio {exe_s / cat_s:.2f} (limit {PIPE_FACTOR})")
    return exe_s <= PIPE_FACTOR * cat_s


def long_record_capture(path, records, size=None):
    """A sparse classic PCAP capture of `records` records that each claim LONG_RECORD_BYTES,
    laid out back to back, holes where their data would be; `size` extends the file."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFFFFFF, 147))
        for k in range(records):
            f.seek(24 + k * (16 + LONG_RECORD_BYTES))
            f.write(struct.pack("<IIII", k, 0, LONG_RECORD_BYTES, LONG_RECORD_BYTES))
        f.truncate(max(size or 0, 24 + records * (16 + LONG_RECORD_BYTES)))


def long_records_within_limits(exe, tmp):
    """pcap on captures whose records claim a gigabyte each: time and peak memory."""
    ok = True
    shapes = (("32 records of 2^30 - 16 B", 32, None), ("one record of 2^30 - 16 B in 2 GiB", 1, SPARSE_BYTES))
    print(f"Sparse PCAP captures of long records (limits {LONG_RECORD_TIME_LIMIT_S:.0f} s, "
          f"{LONG_RECORD_MEMORY_LIMIT >> 20} MiB):")
    for label, records, size in shapes:
        path = os.path.join(tmp, "long-records.pcap")
        long_record_capture(path, records, size)
        r = run([exe, "pcap", "--file", path])
        wall, rss, status, err = r.wall_s, r.peak_bytes, r.status, r.err
        print(f"  {label:36} {wall * 1000:8.1f} ms  {rss / 2**20:7.1f} MiB  status {status}")
        if status not in (0, 1) or err:
            print(f"  unexpected end: status {status}, {err.strip()}")
            ok = False
        if wall > LONG_RECORD_TIME_LIMIT_S or rss > LONG_RECORD_MEMORY_LIMIT:
            ok = False
        os.remove(path)
    return ok


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build-bench/zorvik-roza"
    failed = []
    with tempfile.TemporaryDirectory() as tmp:
        sparse = os.path.join(tmp, "sparse.bin")
        with open(sparse, "wb") as f:
            f.truncate(SPARSE_BYTES)
        print(f"{SPARSE_BYTES >> 30} GiB sparse file (limits {TIME_LIMIT_S:.0f} s, {MEMORY_LIMIT >> 20} MiB):")
        for command in COMMANDS:
            r = run([exe, *command, sparse])
            wall, rss, status, err = r.wall_s, r.peak_bytes, r.status, r.err
            if status not in (0, 1) or (err and CAP_ERROR not in err):
                failed.append(f"{command[0]} ended with {status}: {err.strip()}")
            outcome = "refused (cap)" if CAP_ERROR in err else f"status {status}"
            print(f"  {command[0]:10} {wall * 1000:8.1f} ms  {rss / 2**20:7.1f} MiB  {outcome}")
            if CAP_ERROR not in err and (wall > TIME_LIMIT_S or rss > MEMORY_LIMIT):
                failed.append(f"{command[0]} on the sparse file")

        if not long_records_within_limits(exe, tmp):
            failed.append("pcap on long records")

        capture = os.path.join(tmp, "capture.cu8")
        with open(capture, "wb") as f:
            f.write(os.urandom(1 << 20) * (PIPE_BYTES >> 20))
        # A classic PCAP capture of 1500-byte records: pcap dissects the first 32 and counts
        # the rest as it reads them.
        pcap_capture = os.path.join(tmp, "capture.pcap")
        record = struct.pack("<IIII", 0, 0, 1500, 1500) + os.urandom(1500)
        with open(pcap_capture, "wb") as f:
            f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 147))
            f.write(record * (PIPE_BYTES // len(record)))
        pipes = (("", "zured --iq-file", capture), ("", "demod-wav --iq-file", capture), ("PCAP ", "pcap --file", pcap_capture))
        for label, command, path in pipes:
            if not pipe_within_factor(exe, label, command, path):
                failed.append(f"{command.split()[0]} pipe time")
    return verdict(failed)


if __name__ == "__main__":
    sys.exit(main())
