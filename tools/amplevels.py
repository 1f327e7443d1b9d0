#!/usr/bin/env python3
"""Measures the bundled amplifier modules of one circuit family at their
default presets against the British Crunch Amp, on the bundled DI, through
qv-render, and optionally moves their output trims in the module
description so each plays at the wanted level.

    /usr/bin/python3 tools/amplevels.py [--build build/release] [--circuit brimwave_model_]
                                        [--target -2.5] [--apply]

Levels are RMS over the whole render, in dB against the DI. --target is the
level (dB against the DI) the trims aim at; --apply rewrites the trim="..."
of each measured model in data/modulegen/effectmodels.xml (make the modules
again with qv-modulegen and repack the shared data afterwards). The engine's
output stage squeezes a render far above the DI, so after a large move a
second run (after the repack) settles the trims.
"""

import argparse
import array
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESCRIPTION = os.path.join(ROOT, "data/modulegen/effectmodels.xml")
DI = os.path.join(ROOT, "data/examples/guitar_di.wav")
REFERENCE = "British Crunch Amp"


def rms_db(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    total = sum(float(s) * s for s in samples)
    value = math.sqrt(total / max(len(samples), 1)) / 32768.0
    return 20.0 * math.log10(max(value, 1e-12))


def render(build, name, out):
    command = [os.path.join(build, "tools/qv-render/qv-render"), "--shared", os.path.join(build, "shared"),
               "--chain", "A:amps:" + name, "--in", DI, "--out", out, "--bits", "16", "--mono"]
    run = subprocess.run(command, capture_output=True, text=True)
    printed = (run.stdout + run.stderr).strip()
    problem = run.returncode != 0 or "qv-render:" in printed
    return rms_db(out) if os.path.exists(out) else float("nan"), printed if problem else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    parser.add_argument("--circuit", default="brimwave_model_", help="the circuit type names' common start")
    parser.add_argument("--target", type=float, default=-2.5, help="dB against the DI")
    parser.add_argument("--apply", action="store_true", help="move the trims in the description")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    # The description's comments quote command lines, whose "--" a strict
    # parser refuses: they go before it reads the models.
    source = re.sub(r"<!--.*?-->", "", open(DESCRIPTION, encoding="utf-8").read(), flags=re.S)
    models = [m for m in ET.fromstring(source).iter("model") if m.get("circuit", "").startswith(args.circuit)]
    with tempfile.TemporaryDirectory() as work:
        names = [REFERENCE] + [m.get("name") for m in models]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda n: render(args.build, n[1], os.path.join(work, "%d.wav" % n[0])),
                                    enumerate(names)))
    di = rms_db_of_input()
    reference = results[0][0] - di
    print("%-44s %8s %8s %8s %8s" % ("module", "vs DI", "vs ref", "trim", "new trim"))
    print("%-44s %+8.2f %+8.2f" % (REFERENCE, reference, 0.0))
    text = open(DESCRIPTION, encoding="utf-8").read()
    failed = False
    for model, (level, problem) in zip(models, results[1:]):
        level -= di
        trims = [k.get("trim") for k in model.iter("knob") if k.get("trim") is not None]
        trim = float(trims[0]) if trims else 0.0
        new = round(trim + args.target - level, 1) if math.isfinite(level) else trim
        print("%-44s %+8.2f %+8.2f %8.1f %8.1f%s" % (model.get("name"), level, level - reference, trim, new,
                                                      "  " + problem if problem else ""))
        failed = failed or bool(problem) or not math.isfinite(level)
        if args.apply and trims:
            block = re.compile(r'(<model folder="%s".*?</model>)' % re.escape(model.get("folder")), re.S)
            found = block.search(text)
            changed = re.sub(r'trim="[^"]*"', 'trim="%g"' % new, found.group(1), count=1)
            text = text[:found.start()] + changed + text[found.end():]
    if args.apply:
        open(DESCRIPTION, "w", encoding="utf-8").write(text)
        print("trims written to", os.path.relpath(DESCRIPTION, ROOT))
    return 1 if failed else 0


def rms_db_of_input():
    with wave.open(DI, "rb") as w:
        width = w.getsampwidth()
        frames = w.readframes(w.getnframes())
        channels = w.getnchannels()
    if width == 2:
        samples = array.array("h", frames)
        scale = 32768.0
    elif width == 3:
        samples = [int.from_bytes(frames[i:i + 3], "little", signed=True) for i in range(0, len(frames), 3)]
        scale = 8388608.0
    else:
        samples = array.array("i", frames)
        scale = 2147483648.0
    samples = samples[::channels]
    total = sum(float(s) * s for s in samples)
    return 20.0 * math.log10(math.sqrt(total / max(len(samples), 1)) / scale)


if __name__ == "__main__":
    sys.exit(main())
