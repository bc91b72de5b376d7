"""Running a command as a whole process for the benchmark scripts: wall time, peak resident
memory, exit status and what it printed, and the verdict line every script ends with."""
import subprocess
import tempfile
import time
from dataclasses import dataclass

TIME = "/usr/bin/time"


@dataclass
class Run:
    wall_s: float
    peak_bytes: int
    status: int
    out: bytes
    err: str


def run(args):
    """One child. The peak comes from GNU time, which forks the command from a small
    process: a child forked from Python would count Python's own pages until it runs the
    command. Standard output is kept (the commands timed print a few lines)."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-f", "%M", "-o", peak.name, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        # GNU time writes a line of its own before the figure when the command fails.
        return Run(wall, int(peak.read().split()[-1]) * 1024, proc.returncode, proc.stdout,
                   proc.stderr.decode(errors="replace"))


def best(args, runs):
    """The fastest wall time and the largest peak of `runs` runs, with the last run's
    status and output."""
    results = [run(args) for _ in range(runs)]
    last = results[-1]
    return Run(min(r.wall_s for r in results), max(r.peak_bytes for r in results), last.status, last.out, last.err)


def warm_page_cache(path):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def verdict(failed):
    """Prints the script's last line; the exit status for a list of missed goals."""
    if failed:
        print("  FAILED: " + "; ".join(failed))
        return 1
    print("  ok")
    return 0
