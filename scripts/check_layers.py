#!/usr/bin/env python3
"""Checks that the libraries under src/ are layered one way.

Reads the table of floors (scripts/layers.txt) and fails, naming file and
line, when
  - a source file includes ("#include "x/...") a library its own library may
    not include, or a folder under src/ that the table does not know;
  - a source file lies in no library of the table;
  - two file pairs (x.h with x.cpp) include each other (a library's detail/
    headers are its inside: one that includes the public face it extends,
    which that face's .cpp includes back, is not such a loop);
  - three or more file pairs include each other round a loop (a detail/
    header's include of a public face is again left out of the loop search);
  - a CMake target under src/ links a target of a library its own library
    may not include.

Usage: check_layers.py [--root DIR] [--table FILE]
Exit status 0 when the tree keeps to the table, 1 otherwise, 2 when the
table itself is malformed.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CMAKE_COMMAND_RE = re.compile(r"\b(mardotel_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)",
                              re.S)


class TableError(Exception):
    pass


class Library:
    def __init__(self, name, folder, allowed, line):
        self.name = name
        self.folder = folder.rstrip("/")        # relative to the root, e.g. src/cycle/records
        self.prefix = self.folder[len("src/"):]  # the include prefix, e.g. cycle/records
        self.allowed = allowed
        self.line = line


def read_table(path):
    libraries = []
    by_name = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].split()
            if not text:
                continue
            if len(text) < 3:
                raise TableError(f"{path}:{number}: expected a library, its folder and what it may include")
            name, folder, rest = text[0], text[1], text[2:]
            if name in by_name:
                raise TableError(f"{path}:{number}: library {name} is named twice")
            if not folder.startswith("src/"):
                raise TableError(f"{path}:{number}: folder {folder} is not below src/")
            if rest == ["-"]:
                allowed = set()
            elif rest == ["*"]:
                allowed = set(by_name)
            else:
                allowed = set(rest)
                for other in rest:
                    if other not in by_name:
                        raise TableError(f"{path}:{number}: {name} may include {other}, which is not on an "
                                         "earlier line (includes run downwards only)")
            lib = Library(name, folder, allowed, number)
            libraries.append(lib)
            by_name[name] = lib
    return libraries


def owner(libraries, relative_path):
    """The library whose folder holds the path (the longest folder wins)."""
    best = None
    for lib in libraries:
        if relative_path == lib.folder or relative_path.startswith(lib.folder + "/"):
            if best is None or len(lib.folder) > len(best.folder):
                best = lib
    return best


def source_files(root):
    for folder, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            yield os.path.relpath(path, root).replace(os.sep, "/"), name


def check_includes(root, libraries, errors):
    """Checks every quoted include; gives the include edges between file pairs."""
    pair_edges = {}  # (from stem, to stem) -> first "path:line"
    for rel, name in source_files(root):
        if not name.endswith(SOURCE_SUFFIXES):
            continue
        lib = owner(libraries, rel)
        if lib is None:
            errors.append(f"{rel}:1: the file lies in no library of the layering table")
            continue
        stem = os.path.splitext(rel)[0]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m or "/" not in m.group(1):
                    continue
                included = m.group(1)
                target = owner(libraries, "src/" + included)
                if target is None:
                    top = included.split("/", 1)[0]
                    if os.path.isdir(os.path.join(root, "src", top)):
                        errors.append(f"{rel}:{number}: includes \"{included}\", a folder of src/ that no "
                                      "library of the layering table holds")
                    continue
                if target is not lib and target.name not in lib.allowed:
                    errors.append(f"{rel}:{number}: {lib.name} includes \"{included}\" of {target.name}, which is "
                                  f"not below it (layers.txt line {lib.line})")
                to_stem = os.path.splitext("src/" + included)[0]
                if to_stem != stem and os.path.exists(os.path.join(root, "src", included)):
                    pair_edges.setdefault((stem, to_stem), f"{rel}:{number}")
    for (a, b), where in sorted(pair_edges.items()):
        if "/detail/" in a or "/detail/" in b:
            continue
        if a < b and (b, a) in pair_edges:
            errors.append(f"{where}: the file pairs {a} and {b} include each other "
                          f"(the other way at {pair_edges[(b, a)]})")
    check_longer_loops(pair_edges, errors)


def check_longer_loops(pair_edges, errors):
    """Reports each loop of three or more file pairs (a strongly connected
    component of the include graph); loops of two are reported above."""
    graph = {}
    for a, b in pair_edges:
        if "/detail/" in a and "/detail/" not in b:
            continue  # the inside including the face it extends
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    for component in strongly_connected(graph):
        if len(component) < 3:
            continue
        ring = sorted(component)
        first = ring[0]
        step = next(b for b in sorted(graph[first]) if b in component)
        errors.append(f"{pair_edges[(first, step)]}: the file pairs {', '.join(ring)} include each other "
                      "round a loop")


def strongly_connected(graph):
    """Tarjan's algorithm, iterative so that deep include chains need no
    recursion; gives each component as a set of nodes."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    components = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                components.append(component)
    return components


def check_cmake(root, libraries, errors):
    targets = {}  # target -> library
    links = []    # (CMakeLists path, line, library, linked target)
    for rel, name in source_files(root):
        if name != "CMakeLists.txt":
            continue
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
        code = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), text)
        lib = owner(libraries, os.path.dirname(rel))
        for m in CMAKE_COMMAND_RE.finditer(code):
            words = m.group(2).split()
            if not words:
                continue
            number = code.count("\n", 0, m.start()) + 1
            if m.group(1) != "target_link_libraries":
                if lib is None:
                    errors.append(f"{rel}:{number}: target {words[0]} lies in no library of the layering table")
                else:
                    targets[words[0]] = lib
            else:
                for word in words[1:]:
                    links.append((rel, number, words[0], word))
    for rel, number, target, linked in links:
        lib = targets.get(target)
        other = targets.get(linked)
        if lib is None or other is None or other is lib:
            continue
        if other.name not in lib.allowed:
            errors.append(f"{rel}:{number}: {target} ({lib.name}) links {linked} of {other.name}, which is not "
                          "below it")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table")
    args = parser.parse_args(argv)
    table = args.table or os.path.join(args.root, "scripts", "layers.txt")
    try:
        libraries = read_table(table)
    except (OSError, TableError) as e:
        print(e, file=sys.stderr)
        return 2
    errors = []
    check_includes(args.root, libraries, errors)
    check_cmake(args.root, libraries, errors)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"layering: {len(errors)} violation(s)", file=sys.stderr)
        return 1
    print(f"layering: {len(libraries)} libraries in the table, every include and link runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
