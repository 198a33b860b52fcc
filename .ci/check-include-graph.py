#!/usr/bin/env python3
"""The include graph of the program's logic, folder by folder: which of app/,
text/, update/ and ui/ includes a header of which. Prints each edge with the
files that make it, and exits 1 when the folders include one another in a
circle: the application object runs the dialog, the dialog hosts the update,
and no layer below may reach back up.

    python3 .ci/check-include-graph.py
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["app", "text", "update", "ui"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def headers():
    where = {}
    for folder in FOLDERS:
        for name in os.listdir(os.path.join(ROOT, folder)):
            if name.endswith(".h"):
                where[name] = folder
    return where


def edges(where):
    found = {}
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(ROOT, folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                target = where.get(os.path.basename(included))
                if target and target != folder:
                    found.setdefault((folder, target), []).append(f"{folder}/{name} -> {included}")
    return found


def circle(graph):
    """A list of folders that include one another in a circle, or None."""
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        state[node] = "done"
        path.pop()
        return None

    for node in FOLDERS:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    found = edges(headers())
    graph = {}
    for (a, b), why in sorted(found.items()):
        graph.setdefault(a, set()).add(b)
        print(f"{a}/ -> {b}/  ({len(why)}: {why[0]}{', ...' if len(why) > 1 else ''})")
    loop = circle(graph)
    if loop:
        print("circle: " + " -> ".join(f"{n}/" for n in loop))
        for a, b in zip(loop, loop[1:]):
            for why in found[(a, b)]:
                print("  " + why)
        return 1
    print("no circle among " + ", ".join(f"{n}/" for n in FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
