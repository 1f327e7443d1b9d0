#!/usr/bin/env python3
"""Writes the README's table of the library stack from the libraries' own
declared dependencies (QV_LIBRARY_FOLDERS in the top CMakeLists.txt and each
folder's qv_folder_library(DEPENDS ...)), read as tools/check-layers.py reads
them, so the table cannot drift from the stack the build and the check hold.

    /usr/bin/python3 tools/readme-layout.py           # rewrite the table in README.md
    /usr/bin/python3 tools/readme-layout.py --check   # exit 1 when README.md differs

A library's floor is one above the highest floor of the libraries it builds
on (floor 1 builds on none of ours); "directly on" names only those of its
declared dependencies that no other of them already builds on. What each
library holds is written below, one line a library: a library added to the
stack without a line here, or a line for a folder that is no library, fails
the check, as does a table edited by hand.
"""

import argparse
import importlib.util
import os
import re
import sys

import readmeblock

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- library stack: made by tools/readme-layout.py from the libraries' declared dependencies -->"
END = "<!-- end of library stack -->"

CONTENTS = {
    "circuits/sandbox": "what a worker process may do (its system-call filter, its memory bound, its end with "
                        "its host), said once for the simulator and C-program workers; no JUCE, no sanitizers",
    "circuits/framework": "circuit base classes and the services they call, registry, lookup tables, filters, "
                          "breakpoint tables, aligned buffers, resampling, the quality options",
    "common/jlog": "the plug-in scanner's debug-log client",
    "presets": "archives, the shared folder, atomic files, images and image effects, the host services "
               "(alerts, questions, notifications)",
    "circuits/netlist": "netlist circuits, simulator driver, netlist library",
    "account": "the account layer: web requests (libcurl, https only) and their worker, tokens and their checks, "
               "the encrypted per-user session store, the browser and device sign-ins, user details",
    "circuits/convolution": "cabinet and microphone convolution, FFTs, loading impulse responses",
    "circuits/tubes": "netlist stage family: valve preamplifier and phase-inverter stages, the tube tremolo",
    "circuits/tonestacks": "netlist stage family: tone stacks, power stages and supplies",
    "circuits/pedalstages": "netlist stage family: the stages of pedals",
    "scanner": "the out-of-process plug-in scanner `fxprobe`",
    "circuits/digital": "digital circuit library",
    "models/effects": "device-style effect models: the effect-core frame (`core/`) and the models by family",
    "profiling": "profiling: the profile matcher, profile files and the circuits that record and match a device",
    "circuits/effects": "effect circuits: reverb, dynamics, modulation, delay and pitch",
    "models/amps": "device-style amplifier models: the amp-core frame and the amplifier cores",
    "clones": "the clone model and player: parameter records and file reader, filters, nonlinearity, morphing",
    "engine": "engine, modules, the module library and the known plug-ins, host adapter, signal helpers",
    "presets/store": "the preset manager: banks and presets on disk (it implements the engine's preset store)",
    "gui/controls/base": "the control base, dialogs and look-and-feel",
    "tonegraft/engine": "the cloning engine: capture tests, stimulus oscillators, the fitting profiler and the "
                        "genetic search",
    "gui/controls/widgets": "the concrete controls: knobs, switches, buttons, sliders, meters, displays, pickers",
    "hosts/common": "plug-in hosting: the out-of-process scan, the plug-in menu and the do-not-use dialog, which "
                    "the editor's plug-in view shows",
    "gui/controls/panel": "panels built from XML descriptions and the factory of their controls",
    "account/cloud": "the clone cloud's vocabulary and the clone manager pages",
    "schematic": "the schematic editor: work area, circuit panels and the component, value and source editors",
    "gui/editor": "editor views: the main editor, module views, picker, title bar, options, MIDI learn",
    "presets/browser": "the preset and bank browser",
    "hosts/standalone": "the program shell `quorvane-app`: application, main window, gig mode, device dialog",
    "hosts/vst3": "the plug-in wrapper `Quorvane.vst3`",
    "tonegraft/wizard": "the cloning program's views: wizard frame and pages, super-clone assembler, clone manager",
    "hosts/tonegraft": "the cloning program `tonegraft-app`",
}

# The folders above or beside every library.
OUTSIDE = [
    ("top", "`tools/`, `bench/`, `tests/`",
     "developer tools (`qv-render`, `qv-netrun`, set-up and build scripts), Google Benchmark programs "
     "(`*_bench.cpp`), GoogleTest suites mirroring the layout (one executable per folder)"),
    ("", "`data/`",
     "the shared data folder we author (modules with their panels, examples, the parameters of the generated "
     "impulse responses and art)"),
]


def load_check_layers():
    source = importlib.util.spec_from_file_location("check_layers", os.path.join(ROOT, "tools", "check-layers.py"))
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


def stack(root):
    """(folder, floor, the folders it builds on directly) of every library, bottom up."""
    layers = load_check_layers()
    folders = layers.library_folders(root)
    target_of = {f: f.replace("/", "_") for f in folders}
    folder_of = {t: f for f, t in target_of.items()}
    targets = set(target_of.values())
    depends = {}
    for f in folders:
        declared = layers.declared_dependencies(root, f, targets)
        if declared is None:
            raise ValueError(f"{f}/CMakeLists.txt: no qv_folder_library(...)")
        depends[f] = {folder_of[t] for t in declared}
    cycle = layers.find_cycle({target_of[f]: {target_of[d] for d in deps} for f, deps in depends.items()})
    if cycle:
        raise ValueError("declared dependencies form a cycle: " + " -> ".join(cycle))

    below = {}

    def all_below(f):
        if f not in below:
            below[f] = set()
            for d in depends[f]:
                below[f] |= {d} | all_below(d)
        return below[f]

    floors = {}

    def floor(f):
        if f not in floors:
            floors[f] = 1 + max((floor(d) for d in depends[f]), default=0)
        return floors[f]

    rows = []
    for f in folders:
        direct = {d for d in depends[f] if not any(d in all_below(o) for o in depends[f] if o != d)}
        rows.append((f, floor(f), sorted(direct)))
    order = {f: i for i, f in enumerate(folders)}
    rows.sort(key=lambda r: (r[1], order[r[0]]))
    return rows


def render(rows):
    folders = {f for f, _, _ in rows}
    undescribed = sorted(folders - set(CONTENTS))
    if undescribed:
        raise ValueError("libraries without a line in tools/readme-layout.py: " + ", ".join(undescribed))
    stale = sorted(set(CONTENTS) - folders)
    if stale:
        raise ValueError("tools/readme-layout.py describes folders that are no library: " + ", ".join(stale))
    out = [BEGIN, "", "| floor | folder | directly on | contents |", "|---|---|---|---|"]
    def row(*cells):
        return re.sub(r"\|\s+\|", "| |", "| " + " | ".join(str(c) for c in cells) + " |")

    for f, floor, direct in rows:
        out.append(row(floor, f"`{f}/`", ", ".join(f"`{d}/`" for d in direct), CONTENTS[f]))
    for floor, folder, contents in OUTSIDE:
        out.append(row(floor, folder, "", contents))
    out.append("")
    out.append(f"{len(rows)} libraries, {max(r[1] for r in rows)} floors.")
    out.append("")
    out.append(END)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when README.md's table differs")
    parser.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    parser.add_argument("--root", default=ROOT, help="the source tree whose stack is read")
    args = parser.parse_args()

    try:
        rows = stack(args.root)
        table = render(rows)
    except ValueError as problem:
        print(f"readme-layout: {problem}", file=sys.stderr)
        return 1
    code = readmeblock.write_or_check(args.readme, BEGIN, END, table, args.check, "readme-layout",
                                      f"the library table in {args.readme} differs from the declared stack")
    if code == 0 and args.check:
        print(f"readme-layout: README.md's table matches the stack of {len(rows)} libraries")
    return code


if __name__ == "__main__":
    sys.exit(main())
