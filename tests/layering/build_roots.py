#!/usr/bin/env python3
"""Compiles one-line probes with the build's own command lines for sources in base, rf/dsp
and cli: an include the layer table forbids, also one spelled with "..", must not be found,
and one it allows must compile. Shows that each folder compiles against its include root
and not against src/."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (source whose command line is used, included name, whether it must compile)
CASES = [
    ("src/base/text.cpp", "<base/expected.hpp>", True),
    ("src/base/text.cpp", "<cli/commands.hpp>", False),
    ("src/base/text.cpp", '"cli/commands.hpp"', False),
    ("src/base/text.cpp", '"base/../cli/commands.hpp"', False),
    ("src/base/text.cpp", "<rf/zured/run.hpp>", False),
    ("src/rf/dsp/fft.cpp", "<rf/dsp/fft.hpp>", True),
    ("src/rf/dsp/fft.cpp", "<base/expected.hpp>", True),
    ("src/rf/dsp/fft.cpp", "<rf/zured/run.hpp>", False),
    ("src/rf/dsp/fft.cpp", '"rf/dsp/../zured/run.hpp"', False),
    ("src/rf/dsp/fft.cpp", "<cli/commands.hpp>", False),
    ("src/rf/dsp/fft.cpp", "<hal/rtl_tcp.hpp>", False),
    ("src/cli/main.cpp", "<rf/zured/run.hpp>", True),
]


def probe_command(entry, probe):
    """The source's command line, checking the probe's syntax in place of compiling it."""
    words, out = shlex.split(entry["command"]), []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        else:
            out.append(word)
    return out + ["-fsyntax-only", probe]


def main(source_dir, build):
    entries = {os.path.relpath(e["file"], source_dir): e
               for e in json.load(open(os.path.join(build, "compile_commands.json")))}
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, "probe.cpp")
        for source, name, must_compile in CASES:
            with open(probe, "w") as out:
                out.write(f"#include {name}\n")
            entry = entries[source]
            run = subprocess.run(probe_command(entry, probe), cwd=entry["directory"],
                                 capture_output=True, text=True)
            header = name.strip('<>"')
            # The probe's own name must be the one not found (g++'s wording, then clang's).
            missing = run.returncode != 0 and (
                f"{header}: No such file" in run.stderr or f"'{header}' file not found" in run.stderr)
            if (run.returncode == 0) != must_compile or (not must_compile and not missing):
                failures += 1
                verdict = "compiles" if run.returncode == 0 else "does not compile"
                print(f"{source}: #include {name} {verdict}")
                sys.stdout.write(run.stderr)
    print(f"{len(CASES)} probes; {'ok' if not failures else f'{failures} wrong'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
