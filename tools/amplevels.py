#!/usr/bin/env python3
"""Measures every bundled amplifier module (data/modules/*/meta.xml in the
Amps category, the clone players left out) at its default preset against the
British Crunch Amp, on the bundled DI, through qv-render, and optionally
moves the output trims of those that play too far from it.

    /usr/bin/python3 tools/amplevels.py [--build build/release] [--target DB]
                                        [--tolerance 2.5] [--only FOLDER,...] [--apply]

Levels are RMS over the whole render, in dB against the DI. The trims aim at
--target (dB against the DI), by default the British amp's own level. Where
a module's trim lives depends on how the module is made:

  - a model of data/modulegen/effectmodels.xml: the trim="..." of its knob
    (the module is made again with qv-modulegen);
  - a module whose Master knob is its output trim: the constant of the
    knob's transformation of the output circuit's fCircuitGainAdjustDB in its
    circuitnetwork.xml;
  - otherwise the output circuit's fixed fCircuitGainAdjustDB in its
    [nopack]default_preset.xml (default_preset.vt is made again with qv-vt).

--apply moves the trims of the modules more than --tolerance dB from the
target and makes the files made from them; repack the shared data (build the
qv_shared_data target) afterwards. The engine's output stage squeezes a
render far above the DI, so after a large move a second run (after the
repack) settles the trims. Factory presets that use a moved amplifier play
at another level until their description is set to make up for it.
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
MODULES = os.path.join(ROOT, "data/modules")
DESCRIPTION = os.path.join(ROOT, "data/modulegen/effectmodels.xml")
DI = os.path.join(ROOT, "data/examples/guitar_di.wav")
REFERENCE = "British Crunch Amp"
# fCircuitGainAdjustDB="(max(0, min(x, 10)) - 5) * 4 - 60": the constant at the end.
TRANSFORM_TRIM = re.compile(r'(<parametertransformation\s+fCircuitGainAdjustDB="[^"]*?)([-+]\s*[0-9.]+)(\s*")')
PRESET_TRIM = re.compile(r'(<circuit\s+circuitname="moduleoutput"[^>]*?fCircuitGainAdjustDB=")([^"]*)(")')


def without_comments(text):
    # Comments quote command lines, whose "--" a strict parser refuses.
    return re.sub(r"<!--.*?-->", "", text, flags=re.S)


def rms_db(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    total = sum(float(s) * s for s in samples)
    value = math.sqrt(total / max(len(samples), 1)) / 32768.0
    return 20.0 * math.log10(max(value, 1e-12))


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


def render(build, name, out):
    command = [os.path.join(build, "tools/qv-render/qv-render"), "--shared", os.path.join(build, "shared"),
               "--chain", "A:amps:" + name, "--in", DI, "--out", out, "--bits", "16", "--mono"]
    run = subprocess.run(command, capture_output=True, text=True)
    printed = (run.stdout + run.stderr).strip()
    problem = run.returncode != 0 or "qv-render:" in printed
    return rms_db(out) if os.path.exists(out) else float("nan"), printed if problem else ""


class Amp:
    """One bundled amplifier module and where its output trim is kept."""

    def __init__(self, folder, name, models):
        self.folder, self.name = folder, name
        self.model = models.get(folder)
        base = os.path.join(MODULES, folder)
        self.network = os.path.join(base, "circuitnetwork.xml")
        self.preset = os.path.join(base, "[nopack]default_preset.xml")
        self.kind, self.trim = self.find_trim()

    def find_trim(self):
        if self.model is not None:
            trims = [k.get("trim") for k in self.model.iter("knob") if k.get("trim") is not None]
            return "description", float(trims[0]) if trims else 0.0
        found = TRANSFORM_TRIM.search(without_comments(open(self.network, encoding="utf-8").read()))
        if found:
            return "network", float(found.group(2).replace(" ", ""))
        if os.path.exists(self.preset):
            found = PRESET_TRIM.search(without_comments(open(self.preset, encoding="utf-8").read()))
            if found:
                return "preset", float(found.group(2))
        return None, 0.0

    def where(self):
        return {"description": "effectmodels.xml", "network": "circuitnetwork.xml",
                "preset": "default preset"}.get(self.kind, "no trim found")


def replace_once(pattern, text, value, start=0, end=None):
    """Replaces group 2 of pattern's first match in text[start:end] (outside comments)."""
    end = len(text) if end is None else end
    comments = [(m.start(), m.end()) for m in re.finditer(r"<!--.*?-->", text, flags=re.S)]
    for found in pattern.finditer(text, start, end):
        if not any(a <= found.start() < b for a, b in comments):
            return text[:found.start(2)] + value + text[found.end(2):], True
    return text, False


def apply_trims(build, moves):
    description = open(DESCRIPTION, encoding="utf-8").read()
    description_changed = False
    for amp, new in moves:
        if amp.kind == "description":
            block = re.compile(r'<model folder="%s".*?</model>' % re.escape(amp.folder), re.S).search(description)
            knob = re.compile(r'(trim=")([^"]*)(")')
            description, done = replace_once(knob, description, "%g" % new, block.start(), block.end())
            description_changed = description_changed or done
        elif amp.kind == "network":
            text = open(amp.network, encoding="utf-8").read()
            sign = "-" if new < 0 else "+"
            text, done = replace_once(TRANSFORM_TRIM, text, "%s %g" % (sign, abs(new)))
            open(amp.network, "w", encoding="utf-8").write(text)
        elif amp.kind == "preset":
            text = open(amp.preset, encoding="utf-8").read()
            text, done = replace_once(PRESET_TRIM, text, "%.1f" % new)
            open(amp.preset, "w", encoding="utf-8").write(text)
            subprocess.run([os.path.join(build, "tools/qv-vt/qv-vt"), "make", amp.preset,
                            os.path.join(os.path.dirname(amp.preset), "default_preset.vt")], check=True)
        else:
            done = False
        print("%-44s trim %g -> %g in %s%s" % (amp.name, amp.trim, new, amp.where(), "" if done else ": NOT FOUND"))
    if description_changed:
        open(DESCRIPTION, "w", encoding="utf-8").write(description)
        subprocess.run([os.path.join(build, "tools/qv-modulegen/qv-modulegen"), "--models", DESCRIPTION,
                        "--modules", MODULES, "--faces", os.path.join(ROOT, "data/artgen/panels-effectmodels.xml")],
                       check=True)


def bundled_amps(only):
    models = {m.get("folder"): m for m in ET.fromstring(without_comments(open(DESCRIPTION, encoding="utf-8").read()))
              .iter("model")}
    amps = []
    for folder in sorted(os.listdir(MODULES)):
        meta = os.path.join(MODULES, folder, "meta.xml")
        if not os.path.exists(meta):
            continue
        module = ET.fromstring(without_comments(open(meta, encoding="utf-8").read()))
        if "Amps" not in module.get("categories", "").split("|") or module.get("type") == "Clone":
            continue
        if module.get("name") == REFERENCE or (only and folder not in only):
            continue
        amps.append(Amp(folder, module.get("name"), models))
    return amps


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    parser.add_argument("--target", type=float, help="dB against the DI (default: the British amp's level)")
    parser.add_argument("--tolerance", type=float, default=2.5,
                        help="dB from the target within which --apply leaves a trim alone")
    parser.add_argument("--only", default="", help="module folders, comma-separated")
    parser.add_argument("--apply", action="store_true", help="move the trims and make the files made from them")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    amps = bundled_amps([f for f in args.only.split(",") if f])
    with tempfile.TemporaryDirectory() as work:
        names = [REFERENCE] + [a.name for a in amps]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda n: render(args.build, n[1], os.path.join(work, "%d.wav" % n[0])),
                                    enumerate(names)))
    di = rms_db_of_input()
    reference = results[0][0] - di
    target = reference if args.target is None else args.target
    print("%-44s %8s %8s %8s %8s  %s" % ("module", "vs DI", "vs ref", "trim", "new trim", "trim kept in"))
    print("%-44s %+8.2f %+8.2f" % (REFERENCE, reference, 0.0))
    failed = False
    moves = []
    for amp, (level, problem) in zip(amps, results[1:]):
        level -= di
        finite = math.isfinite(level)
        new = round(amp.trim + target - level, 1) if finite and abs(level - target) > args.tolerance else amp.trim
        print("%-44s %+8.2f %+8.2f %8g %8g  %s%s" % (amp.name, level, level - reference, amp.trim, new, amp.where(),
                                                     "  " + problem if problem else ""))
        failed = failed or bool(problem) or not finite or amp.kind is None
        if new != amp.trim and amp.kind is not None:
            moves.append((amp, new))
    if args.apply and moves:
        apply_trims(args.build, moves)
        print("trims written; repack the shared data and run again to check them")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
