#!/usr/bin/env python3
"""Checks that every #include between the project's folders follows the
allowed imports written in docs/architecture.md.

The table lives in the block that follows the heading "## Allowed imports":
one line per folder, `folder -> other, other, ...` (or `folder -> (none)`).
A folder is a top-level directory, or for driver/, drda/, outside/ and
hostsim/ the first two levels (`driver/host`, `drda/appc`), so the picture in
the document is the picture the code has. `*` on the right allows every
folder. A file in a folder the table does not name fails the check too, so a
new folder must be placed in the picture before it can be used.

A line may also name files instead of a folder: `driver/host/catalog_values`
stands for driver/host/catalog_values.h and .cpp, which then answer to their
own line, not to their folder's. That holds a pure part that shares a folder
with code it must not use; its folder's files reach it only if their line names
it. A line whose left side names neither a folder nor such files fails, so a
renamed file cannot leave its line holding nothing.

The table itself must have no cycle: two folders that may include each other
are one floor, and a picture with a loop lets the code grow any edge inside it.

Usage: check_includes.py [--root DIR] [--table FILE] [--plant FILE:INCLUDE ...]
  --table reads the allowed imports from FILE instead of docs/architecture.md.
  --plant adds an include that is not in any file, so a test can show that a
  wrong edge is caught.
Exit 0 when every edge is allowed, 1 otherwise (each offending edge printed
with one file that makes it, or the table's cycle).
"""
import argparse
import os
import re
import sys

SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".y", ".in")
SKIP_DIRS = {".git", ".ccache", "__pycache__"}
SPLIT_TWO = {"driver", "drda", "outside", "hostsim"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = path.split("/")
    if len(parts) > 2 and parts[0] in SPLIT_TWO:
        return "/".join(parts[:2])
    return parts[0]


def unit_of(path, table):
    """The table's line a file answers to: its own when the table names the
    file (without its extension), else its folder's."""
    stem = os.path.splitext(path)[0]
    if stem in table:
        return stem
    return folder_of(path)


def names_something(root, unit):
    """Whether a line's left side is a folder, or the stem of a project file."""
    path = os.path.join(root, unit)
    if os.path.isdir(path):
        return True
    folder, stem = os.path.split(path)
    return os.path.isdir(folder) and any(
        os.path.splitext(name)[0] == stem and name.endswith(SOURCE_EXT)
        for name in os.listdir(folder))


def find_cycle(table):
    """A list of units that lead back to the first one, or None."""
    state = {}  # unit -> "open" while on the path, "done" once left
    path = []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for nxt in sorted(table.get(unit, ())):
            if nxt == "*" or nxt == unit:
                continue
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[unit] = "done"
        return None

    for unit in sorted(table):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def read_table(architecture_md):
    text = open(architecture_md, encoding="utf-8").read()
    m = re.search(r"^## Allowed imports\s*$(.*?)(^## |\Z)", text, re.M | re.S)
    if not m:
        raise SystemExit(f"{architecture_md}: no '## Allowed imports' section")
    block = re.search(r"```[a-z]*\n(.*?)```", m.group(1), re.S)
    if not block:
        raise SystemExit(f"{architecture_md}: the allowed imports need a fenced block")
    table = {}
    for line in block.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        left, _, right = line.partition("->")
        targets = {t.strip() for t in right.split(",") if t.strip() and t.strip() != "(none)"}
        table[left.strip()] = targets
    return table


def project_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames
                       if d not in SKIP_DIRS and not (rel_dir == "." and d.startswith("build"))]
        for name in filenames:
            if name.endswith(SOURCE_EXT):
                yield os.path.normpath(os.path.join(rel_dir, name))


def edges(root, table, plants):
    """Yields (from_unit, to_unit, file) for every include between units."""
    for rel in project_files(root):
        if "/" not in rel:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            includes = INCLUDE_RE.findall(f.read())
        for inc in includes:
            if "/" in inc and os.path.exists(os.path.join(root, inc)):
                yield unit_of(rel, table), unit_of(inc, table), rel
    for file, inc in plants:
        yield unit_of(file, table), unit_of(inc, table), file + " (planted)"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    p.add_argument("--table", metavar="FILE")
    p.add_argument("--plant", action="append", default=[], metavar="FILE:INCLUDE")
    args = p.parse_args(argv)
    table = read_table(args.table or os.path.join(args.root, "docs", "architecture.md"))
    cycle = find_cycle(table)
    if cycle:
        print("cycle in the allowed imports: " + " -> ".join(cycle))
        return 1
    plants = [tuple(x.split(":", 1)) for x in args.plant]
    bad = {}
    for unit in sorted(table):
        if not names_something(args.root, unit):
            bad.setdefault((unit, "(line names no folder or file)"), "docs/architecture.md")
    for src, dst, file in edges(args.root, table, plants):
        if src == dst:
            continue
        allowed = table.get(src)
        if allowed is None:
            bad.setdefault((src, "(folder not in the table)"), file)
        elif "*" not in allowed and dst not in allowed:
            bad.setdefault((src, dst), file)
    for (src, dst), file in sorted(bad.items()):
        print(f"not allowed: {src} -> {dst}  (e.g. {file})")
    if bad:
        print(f"{len(bad)} import edge(s) outside docs/architecture.md's allowed imports")
        return 1
    print("every include follows docs/architecture.md's allowed imports")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
