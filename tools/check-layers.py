#!/usr/bin/python3
"""Holds the libraries to their stack.

Every library folder (QV_LIBRARY_FOLDERS in the top CMakeLists.txt) names the
libraries it builds on in its qv_folder_library(DEPENDS ...). This check
fails when a source or header of a library includes a header of another of
our libraries that it does not declare there, when a library includes from
tools/, tests/ or bench/, and when the declared dependencies form a cycle.
It prints each offending include with its file and line.

    tools/check-layers.py [SOURCE_DIR]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER_LIBRARY = re.compile(r'qv_folder_library\s*\(([^)]*)\)', re.S)
TOP_LEVEL = ("tools", "tests", "bench")


def library_folders(root):
    text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    block = re.search(r'set\(QV_LIBRARY_FOLDERS(.*?)\)', text, re.S)
    if not block:
        sys.exit("check-layers: QV_LIBRARY_FOLDERS not found in CMakeLists.txt")
    folders = [f for f in block.group(1).split() if not f.startswith("#")]
    return [f for f in folders if os.path.isfile(os.path.join(root, f, "CMakeLists.txt"))]


def folder_library_words(root, folder):
    text = open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8").read()
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    match = FOLDER_LIBRARY.search(text)
    return match.group(1).split() if match else None


def declared_dependencies(root, folder, targets):
    words = folder_library_words(root, folder)
    if words is None:
        return None
    if "DEPENDS" not in words:
        return set()
    return {w for w in words[words.index("DEPENDS") + 1:] if w in targets}


def library_sources(root, folder, recurse):
    """The library's sources and headers, relative to its folder."""
    directory = os.path.join(root, folder)
    if not recurse:
        return [n for n in sorted(os.listdir(directory)) if n.endswith((".cpp", ".h"))]
    found = []
    for where, dirs, files in os.walk(directory):
        dirs.sort()
        for n in sorted(files):
            if n.endswith((".cpp", ".h")):
                found.append(os.path.relpath(os.path.join(where, n), directory))
    return found


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    folders = library_folders(root)
    target_of = {f: f.replace("/", "_") for f in folders}
    targets = set(target_of.values())
    recursive = {f for f in folders if "RECURSE" in (folder_library_words(root, f) or [])}

    def library_of(header_folder):
        if header_folder in target_of:
            return target_of[header_folder]
        owners = [f for f in recursive if header_folder.startswith(f + "/")]
        return target_of[max(owners, key=len)] if owners else None
    problems = []

    graph = {}
    for folder in folders:
        deps = declared_dependencies(root, folder, targets)
        if deps is None:
            problems.append(f"{folder}/CMakeLists.txt: no qv_folder_library(...)")
            deps = set()
        graph[target_of[folder]] = deps

    cycle = find_cycle(graph)
    if cycle:
        problems.append("declared dependencies form a cycle: " + " -> ".join(cycle))

    checked = 0
    for folder in folders:
        own = target_of[folder]
        allowed = graph[own] | {own}
        directory = os.path.join(root, folder)
        for name in library_sources(root, folder, folder in recursive):
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    checked += 1
                    included = match.group(1)
                    where = f"{folder}/{name}:{number}"
                    if included.split("/", 1)[0] in TOP_LEVEL:
                        problems.append(f"{where}: {own} includes \"{included}\" from above every library")
                        continue
                    target = library_of(os.path.dirname(included))
                    if target is not None and target not in allowed:
                        problems.append(f"{where}: {own} includes \"{included}\" of {target}, "
                                        f"which it does not declare")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} problem(s) in {len(folders)} libraries")
        return 1
    print(f"check-layers: {len(folders)} libraries, {checked} includes, no cycle, every include declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
