#!/usr/bin/env python3
"""docs/architecture.md against the tree: its floors table names every
library folder under src/ and every library of scripts/layers.txt, and its
table of process-wide records names every source file that keeps such a
record (and no file that is gone)."""

import os
import re
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAP = os.path.join(ROOT, "docs", "architecture.md")

# A variable that lives for the whole process or thread: a static or
# thread_local one inside a function or class (ending on its line, so that
# functions are left out), or one at namespace scope named g_..., t_...,
# gName or tName, as the code names them.
LOCAL_RECORD_RE = re.compile(r"^\s+(?:static\s+thread_local|thread_local|static)\s+(?!const\b|constexpr\b)"
                             r"[\w:<>, ]+?\s+\w+\s*(?:\{[^}]*\}|=[^;]*)?;")
NAMESPACE_RECORD_RE = re.compile(r"^(?:inline\s+)?(?:(?:constinit|thread_local)\s+)*(?!return\b|using\b|extern\b)"
                                 r"[A-Za-z_][\w:<>, ]*\s+[gt](?:_\w+|[A-Z]\w*)\s*(?:\{[^}]*\}|=[^;(]*)?;")


def map_text():
    with open(MAP, encoding="utf-8") as f:
        return f.read()


def section(text, heading):
    start = text.index(heading)
    end = text.find("\n## ", start + len(heading))
    return text[start:end if end >= 0 else len(text)]


def table_rows(text):
    return [line for line in text.splitlines() if line.startswith("| ") and not line.startswith("|---")]


def layers():
    rows = []
    with open(os.path.join(ROOT, "scripts", "layers.txt"), encoding="utf-8") as f:
        for raw in f:
            words = raw.split("#", 1)[0].split()
            if words:
                rows.append((words[0], words[1][len("src/"):]))
    return rows


def library_folders():
    """Folders below src/ whose CMakeLists.txt makes a library."""
    found = set()
    for folder, dirs, files in os.walk(os.path.join(ROOT, "src")):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            if re.search(r"\b(mardotel_library|add_library|add_executable)\s*\(", f.read()):
                found.add(os.path.relpath(folder, os.path.join(ROOT, "src")).replace(os.sep, "/"))
    return found


def files_with_records():
    found = set()
    for folder, dirs, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if LOCAL_RECORD_RE.match(line) or NAMESPACE_RECORD_RE.match(line):
                        rel = os.path.relpath(path, os.path.join(ROOT, "src")).replace(os.sep, "/")
                        found.add(os.path.splitext(rel)[0])
                        break
    return found


class ArchitectureMap(unittest.TestCase):
    def test_the_floors_table_names_every_library_of_the_table_and_the_tree(self):
        floors = {}
        for row in table_rows(section(map_text(), "## 1. Floors")):
            cells = [c.strip() for c in row.strip("|").split("|")]
            if cells[0] != "floor":
                floors[cells[0]] = cells[1].strip("`").rstrip("/")
        for name, folder in layers():
            with self.subTest(library=name):
                self.assertIn(name, floors, f"{name} of scripts/layers.txt has no row in the floors table")
                self.assertEqual(floors[name], folder)
        known = set(floors.values())
        for folder in sorted(library_folders()):
            with self.subTest(folder=folder):
                self.assertIn(folder, known, f"src/{folder} makes a library the floors table does not name")
        table = {name for name, _ in layers()}
        for name in floors:
            with self.subTest(row=name):
                self.assertIn(name, table, f"the floors table names {name}, which scripts/layers.txt does not")

    def test_the_records_table_names_every_file_that_keeps_a_process_wide_record(self):
        records = section(map_text(), "## 3. Process-wide records")
        named = set(re.findall(r"`([a-z_]+(?:/[a-z_]+)+)(?:\.cpp|\.h)?`", "\n".join(table_rows(records))))
        for stem in sorted(files_with_records()):
            with self.subTest(file=stem):
                self.assertIn(stem, named, f"src/{stem} keeps a process-wide record the records table does not name")
        for stem in sorted(named):
            with self.subTest(named=stem):
                self.assertTrue(os.path.exists(os.path.join(ROOT, "src", stem + ".h")) or
                                os.path.exists(os.path.join(ROOT, "src", stem + ".cpp")),
                                f"the records table names {stem}, which is not in src/")

    def test_the_record_search_finds_records_and_passes_functions(self):
        # The scan above is only as good as these patterns.
        records = ["    static LmsClientState state;", "    static std::atomic<std::uint64_t> next{1};",
                   "thread_local std::int32_t t_lastError = 0;", "constinit StoreData gStoreData;",
                   "std::mutex g_folderLock;", "    thread_local std::vector<T> kept;"]
        others = ["    static std::int32_t Count(Handle h) {", "    static const Family kFamily{",
                  "    static constexpr int kLimit = 3;", "    return total;", "std::string Name();",
                  "    static_assert(sizeof(int) == 4);"]
        for line in records:
            with self.subTest(line=line):
                self.assertTrue(LOCAL_RECORD_RE.match(line) or NAMESPACE_RECORD_RE.match(line))
        for line in others:
            with self.subTest(line=line):
                self.assertFalse(LOCAL_RECORD_RE.match(line) or NAMESPACE_RECORD_RE.match(line))


if __name__ == "__main__":
    unittest.main()
