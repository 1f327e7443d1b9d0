"""The part of README.md that a tool makes: the text between two marker
lines, written anew or checked against what the tool would write. Shared by
tools/readme-modules.py and tools/readme-layout.py."""

import sys


def write_or_check(readme, begin, end, block, check, tool, differs):
    """Puts block (which starts with begin and ends with end) in place of the
    readme's text from begin to end. With check, changes nothing and says
    when the text differs. Returns the exit code: 0, 1 when the check found
    a difference, 2 when the markers are missing."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start, stop = text.find(begin), text.find(end)
    if start < 0 or stop < start:
        print(f"{tool}: {readme} has nothing between the markers {begin} and {end}", file=sys.stderr)
        return 2
    updated = text[:start] + block + text[stop + len(end):]
    if check:
        if updated != text:
            print(f"{tool}: {differs}; run /usr/bin/python3 tools/{tool}.py", file=sys.stderr)
            return 1
        return 0
    if updated != text:
        with open(readme, "w", encoding="utf-8") as f:
            f.write(updated)
    return 0
