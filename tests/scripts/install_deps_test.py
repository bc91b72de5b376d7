#!/usr/bin/env python3
"""Runs scripts/install-deps.sh in a scratch copy of the tree, with stand-ins first on PATH:
dpkg-query finds nothing installed, so every package is asked for; debconf-set-selections
and sudo pass; npm must not run (the scratch node_modules matches its package-lock.json);
apt-get does what the case says. DPKG_LOCKS names scratch files, so neither the real apt
nor its locks are ever touched.

A stand-in that waits is released by the test once it has read, from the script's output as
it comes, the lines the case expects while it waits; a script that held them back until the
end fails the case after a bounded time instead of hanging.

Usage: install_deps_test.py SCRIPT CASE"""
import fcntl
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LOCK_LINE = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
WAITING = "Waiting for another package manager to finish (at most 600 s)"
INSTALLED = "Setting up hello (2.10-3) ..."
# How long the test waits for a line, and a stand-in for its release.
LINE_SECONDS = 20
RELEASE_SECONDS = 40

STANDIN_HEAD = """#!/usr/bin/env bash
set -euo pipefail
echo "$*" >>"$STANDIN/calls"
n=$(wc -l <"$STANDIN/calls")
release() {
  for _ in $(seq $((RELEASE_SECONDS * 10))); do [ -e "$STANDIN/go" ] && return; sleep 0.1; done
  echo "stand-in apt-get: never released" >&2
  exit 9
}
"""

# Each case: the stand-in apt-get's body (n: its call, 1 for update, then install), the lines
# the test reads before it releases the stand-in (None: nothing to release), the exit status,
# the number of apt-get calls, and the lines the whole output must hold, each once and in
# this order; no other line says it waits. {holder}: the line that names the test as the
# holder of a dpkg lock.
CASES = {
    # Two tries fail on the package lists' lock: the second waits until the script has said
    # that it waits; the third, and the install, pass. The lock's words are shown once.
    "lock": (f"""if [ "$n" -le 2 ]; then
  [ "$n" -eq 1 ] || release
  echo '{LOCK_LINE}' >&2
  echo 'E: Unable to lock directory /var/lib/apt/lists/' >&2
  exit 100
fi
[ "$n" -eq 3 ] || echo '{INSTALLED}'
""", [LOCK_LINE, WAITING], 0, 4, [LOCK_LINE, WAITING, INSTALLED]),
    # Any other failure ends the script at its first call, in apt's words; a second call
    # would pass.
    "other": ("""if [ "$n" -eq 1 ]; then
  echo 'E: Unable to locate package nosuch' >&2
  exit 100
fi
""", None, 1, 1, ["E: Unable to locate package nosuch"]),
    # apt-get's lines, on either stream, are seen while it still runs.
    "streams": ("""if [ "$n" -eq 1 ]; then
  echo 'Reading package lists...'
  echo 'W: a warning on the way' >&2
  release
fi
""", ["Reading package lists...", "W: a warning on the way"], 0, 2, []),
    # The test holds a dpkg lock: before the install starts (and waits, as apt-get waits for
    # that lock), the script names the lock and its holder; update does not wait for it.
    "holder": ("""[ "$n" -eq 1 ] || release
""", ["{holder}"], 0, 2, ["{holder}"]),
}


def standins(folder, apt_get_body):
    os.makedirs(folder)
    tools = {
        "apt-get": STANDIN_HEAD + apt_get_body,
        "dpkg-query": "#!/usr/bin/env bash\nexit 1\n",
        "debconf-set-selections": "#!/usr/bin/env bash\nexit 0\n",
        "sudo": '#!/usr/bin/env bash\nexec "$@"\n',
        "npm": "#!/usr/bin/env bash\necho 'stand-in npm: must not run' >&2\nexit 97\n",
    }
    for name, text in tools.items():
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        os.chmod(path, 0o755)


def scratch_tree(root, script):
    os.makedirs(os.path.join(root, "scripts"))
    os.makedirs(os.path.join(root, "node_modules"))
    shutil.copy(script, os.path.join(root, "scripts", "install-deps.sh"))
    for name in ("package-lock.json", "node_modules/.package-lock.json", "node_modules/.zorvik-lock"):
        with open(os.path.join(root, name), "w", encoding="utf-8") as file:
            file.write("{}\n")


def read_lines(stream, lines):
    for line in stream:
        lines.put(line.rstrip("\n"))
    lines.put(None)


def main(script, case):
    body, before_release, status, calls, expected = CASES[case]
    with tempfile.TemporaryDirectory() as scratch:
        root, bin_folder, standin, tmp = (os.path.join(scratch, name) for name in ("tree", "bin", "standin", "tmp"))
        scratch_tree(root, script)
        standins(bin_folder, body)
        os.makedirs(standin)
        os.makedirs(tmp)
        # A dpkg lock that is free, and one that the test holds in the "holder" case.
        free_lock, held_lock = os.path.join(scratch, "lock-frontend"), os.path.join(scratch, "lock")
        for path in (free_lock, held_lock):
            open(path, "w").close()
        lock_file = open(held_lock, "w")
        if case == "holder":
            fcntl.lockf(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with open("/proc/self/comm", encoding="utf-8") as file:
            holder = f"{WAITING}: {held_lock} is held by process {os.getpid()} ({file.read().strip()})"
        before_release = [line.format(holder=holder) for line in before_release] if before_release else None
        expected = [line.format(holder=holder) for line in expected]

        env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], STANDIN=standin, TMPDIR=tmp,
                   RELEASE_SECONDS=str(RELEASE_SECONDS), LOCK_RETRY_SECONDS="0",
                   DPKG_LOCKS=f"{os.path.join(scratch, 'absent')} {free_lock} {held_lock}")
        run = subprocess.Popen(["bash", os.path.join(root, "scripts", "install-deps.sh")], env=env, text=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = queue.Queue()
        reader = threading.Thread(target=read_lines, args=(run.stdout, lines), daemon=True)
        reader.start()
        printed = []
        failures = []
        if before_release:
            waiting_for = list(before_release)
            deadline = time.monotonic() + LINE_SECONDS
            while waiting_for:
                try:
                    line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    line = None
                if line is None:
                    failures.append(f"not printed while apt-get still ran: {waiting_for}")
                    break
                printed.append(line)
                if line.startswith(waiting_for[0]):
                    waiting_for.pop(0)
            open(os.path.join(standin, "go"), "w").close()
        try:
            returncode = run.wait(timeout=RELEASE_SECONDS + LINE_SECONDS)
        except subprocess.TimeoutExpired:
            run.kill()
            returncode = run.wait()
            failures.append("the script did not end")
        lock_file.close()
        reader.join(timeout=LINE_SECONDS)
        while not lines.empty():
            if (line := lines.get()) is not None:
                printed.append(line)

        if returncode != status:
            failures.append(f"status {returncode} (expected {status})")
        with open(os.path.join(standin, "calls"), encoding="utf-8") as file:
            made = file.read().splitlines()
        if len(made) != calls:
            failures.append(f"{len(made)} apt-get calls (expected {calls})")
        found = [next((i for i, line in enumerate(printed) if line.startswith(want)), -1) for want in expected]
        for want, index in zip(expected, found):
            count = sum(line.startswith(want) for line in printed)
            if count != 1:
                failures.append(f"printed {count} times (expected once): {want}")
        if found != sorted(found):
            failures.append(f"printed out of order: {expected}")
        if sum(line.startswith("Waiting") for line in printed) != sum(want.startswith("Waiting") for want in expected):
            failures.append("says it waits where the case holds no lock, or more often")
        if os.listdir(tmp):
            failures.append(f"left in TMPDIR: {os.listdir(tmp)}")
    for failure in failures:
        print(failure)
    if failures:
        print("printed:", *printed, sep="\n  ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
