#!/usr/bin/env python3
"""Writes the list of bundled modules (docs/bundled-modules.md) and the
README's counts of them from the modules' own descriptions
(data/modules/*/meta.xml), so neither can drift from what the build packs.

    /usr/bin/python3 tools/readme-modules.py           # rewrite the list and the counts
    /usr/bin/python3 tools/readme-modules.py --check   # exit 1 when either differs

Each sits between two marker lines (below) in its file; everything else in
the files is left as it is. Each module is listed under its kind (the first
of its categories) and its type, with the first sentence of its description.
"""

import argparse
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

import readmeblock

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- bundled modules: made by tools/readme-modules.py from data/modules/*/meta.xml -->"
END = "<!-- end of bundled modules -->"
COUNTS_BEGIN = "<!-- module counts: made by tools/readme-modules.py from data/modules/*/meta.xml -->"
COUNTS_END = "<!-- end of module counts -->"

# The kinds in the order a player meets them in a chain, with their headings.
KINDS = [
    ("Pedals", "Pedals"),
    ("Amps", "Amplifiers"),
    ("Speakers", "Cabinets and speakers"),
    ("Effects", "Rack effects"),
]


def first_sentence(text):
    text = " ".join(text.split())
    # A sentence ends at a full stop, question or exclamation mark followed by
    # a space and a capital; "e.g. the" or "5.5 dB" do not end one.
    match = re.search(r"[.!?](?=\s+[A-Z\"'(])", text)
    return text[: match.end()] if match else text


def read_modules(folder):
    modules = []
    for path in sorted(glob.glob(os.path.join(folder, "*", "meta.xml"))):
        root = ET.parse(path).getroot()
        name = root.get("name", "").strip()
        description = root.get("description", "").strip()
        categories = [c for c in root.get("categories", "").split("|") if c]
        if not name or not description or not categories:
            raise ValueError(f"{os.path.relpath(path, ROOT)}: a module needs a name, a description and a category")
        modules.append({
            "name": name,
            "kind": categories[0],
            "also": categories[1:],
            "type": root.get("type", "").strip() or "Other",
            "line": first_sentence(description),
        })
    return modules


def render(modules):
    known = {kind for kind, _ in KINDS}
    unknown = sorted({m["kind"] for m in modules} - known)
    if unknown:
        raise ValueError("modules of a kind the list has no heading for: " + ", ".join(unknown))
    out = [BEGIN, ""]
    for kind, heading in KINDS:
        members = [m for m in modules if m["kind"] == kind]
        if not members:
            continue
        out.append(f"**{heading}** ({len(members)})")
        out.append("")
        for type_name in sorted({m["type"] for m in members}, key=str.lower):
            out.append(f"- *{type_name}*")
            for m in sorted((m for m in members if m["type"] == type_name), key=lambda m: m["name"].lower()):
                also = ""
                if "Effects" in m["also"] and kind == "Pedals":
                    also = " (also in the rack)"
                elif "Pedals" in m["also"] and kind == "Effects":
                    also = " (also as a pedal)"
                out.append(f"  - **{m['name']}**{also}: {m['line']}")
        out.append("")
    out.append(END)
    return "\n".join(out)


def render_counts(modules):
    parts = []
    for kind, heading in KINDS:
        n = sum(1 for m in modules if m["kind"] == kind)
        if n:
            parts.append(f"{n} {heading.lower()}")
    listed = ", ".join(parts[:-1]) + " and " + parts[-1] if len(parts) > 1 else "".join(parts)
    return "\n".join([COUNTS_BEGIN, f"{len(modules)} modules are bundled: {listed}.", COUNTS_END])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when the list or the counts are not what the modules say")
    parser.add_argument("--list", default=os.path.join(ROOT, "docs", "bundled-modules.md"))
    parser.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    parser.add_argument("--modules", default=os.path.join(ROOT, "data", "modules"))
    args = parser.parse_args()

    try:
        modules = read_modules(args.modules)
        listing = render(modules)
    except (ValueError, ET.ParseError) as error:
        print(f"readme-modules: {error}", file=sys.stderr)
        return 2
    code = readmeblock.write_or_check(args.list, BEGIN, END, listing, args.check, "readme-modules",
                                      f"the module list in {args.list} is not what data/modules says")
    code = max(code, readmeblock.write_or_check(args.readme, COUNTS_BEGIN, COUNTS_END, render_counts(modules), args.check,
                                                "readme-modules",
                                                f"the module counts in {args.readme} are not what data/modules says"))
    if code == 0 and args.check:
        print(f"readme-modules: {len(read_modules(args.modules))} modules listed as their descriptions say")
    return code


if __name__ == "__main__":
    sys.exit(main())
