#!/usr/bin/env python3
"""The layering check against small planted trees: it passes a tree that keeps
to its table and fails, naming file and line, each kind of violation."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
CHECKER = os.path.join(SCRIPTS, "check_layers.py")

TABLE = """\
# two floors and one still to come
low     src/low     -
high    src/high    low
later   src/later   *
"""

# A tree that keeps to TABLE: high includes and links low, low's detail header
# includes the face it extends.
GOOD_TREE = {
    "src/low/CMakeLists.txt": "mardotel_library(mardotel_low ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "src/low/a.h": "#pragma once\n",
    "src/low/a.cpp": '#include "low/a.h"\n#include "low/detail/a_inside.h"\n#include <string>\n',
    "src/low/detail/a_inside.h": '#pragma once\n#include "low/a.h"\n',
    "src/high/CMakeLists.txt": ("mardotel_library(mardotel_high ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                "# not a link: target_link_libraries(mardotel_low PUBLIC mardotel_high)\n"
                                "target_link_libraries(mardotel_high\n    PUBLIC mardotel_low CURL::libcurl)\n"),
    "src/high/b.h": '#pragma once\n#include "low/a.h"\n',
    "src/high/b.cpp": '#include "high/b.h"\n#include "support/helper.h"\n#include "local.h"\n',
}


def run_check(files, table=TABLE, base=GOOD_TREE):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**base, **files}.items():
            if text is None:
                continue
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        table_path = os.path.join(root, "layers.txt")
        with open(table_path, "w", encoding="utf-8") as f:
            f.write(table)
        result = subprocess.run([sys.executable, CHECKER, "--root", root, "--table", table_path],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class LayeringCheck(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_table_passes(self):
        code, out = run_check({})
        self.assertEqual(code, 0, out)

    def test_each_violation_fails_naming_file_and_line(self):
        cases = [
            ("upward include",
             {"src/low/c.cpp": '#include "low/a.h"\n\n#include "high/b.h"\n'},
             'src/low/c.cpp:3: low includes "high/b.h" of high'),
            ("include of a folder the table does not know",
             {"src/stray/d.h": "#pragma once\n", "src/high/e.cpp": '#include "stray/d.h"\n'},
             "src/high/e.cpp:1: includes \"stray/d.h\""),
            ("file in no library",
             {"src/stray/d.h": "#pragma once\n"},
             "src/stray/d.h:1: the file lies in no library"),
            ("file pairs that include each other",
             {"src/low/p.h": "#pragma once\n", "src/low/p.cpp": '#include "low/p.h"\n#include "low/q.h"\n',
              "src/low/q.h": "#pragma once\n", "src/low/q.cpp": '#include "low/q.h"\n#include "low/p.h"\n'},
             "src/low/p.cpp:2: the file pairs src/low/p and src/low/q include each other"),
            ("three file pairs round a loop",
             {"src/low/p.h": "#pragma once\n", "src/low/p.cpp": '#include "low/p.h"\n#include "low/q.h"\n',
              "src/low/q.h": "#pragma once\n", "src/low/q.cpp": '#include "low/q.h"\n#include "low/r.h"\n',
              "src/low/r.h": "#pragma once\n", "src/low/r.cpp": '#include "low/r.h"\n#include "low/p.h"\n'},
             "src/low/p.cpp:2: the file pairs src/low/p, src/low/q, src/low/r include each other round a loop"),
            ("a loop among detail headers",
             {"src/low/q.h": "#pragma once\n#include \"low/detail/r.h\"\n",
              "src/low/detail/r.h": "#pragma once\n#include \"low/detail/s.h\"\n",
              "src/low/detail/s.h": "#pragma once\n#include \"low/detail/t.h\"\n",
              "src/low/detail/t.h": "#pragma once\n#include \"low/detail/r.h\"\n"},
             "the file pairs src/low/detail/r, src/low/detail/s, src/low/detail/t include each other round a loop"),
            ("upward link",
             {"src/low/CMakeLists.txt": ("mardotel_library(mardotel_low ${CMAKE_CURRENT_SOURCE_DIR})\n\n"
                                         "target_link_libraries(mardotel_low PUBLIC mardotel_high)\n")},
             "src/low/CMakeLists.txt:3: mardotel_low (low) links mardotel_high of high"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_the_project_table_keeps_workflow_floors_off_the_transport_libraries(self):
        # Only the provider floor may reach the JSON, HTTP and model client
        # libraries; a workflow file that includes one of them fails.
        with open(os.path.join(SCRIPTS, "layers.txt"), encoding="utf-8") as f:
            table = f.read()
        tree = {"src/json/store.h": "#pragma once\n", "src/model_clients/results.h": "#pragma once\n",
                "src/providers/runner.cpp": '#include "json/store.h"\n#include "model_clients/results.h"\n'}
        code, out = run_check({}, table=table, base=tree)
        self.assertEqual(code, 0, out)
        for workflow in ("workspace", "project", "cycle/steps", "cli", "tool_bridge"):
            with self.subTest(workflow):
                code, out = run_check({f"src/{workflow}/w.cpp": '#include "json/store.h"\n'}, table=table,
                                      base=tree)
                self.assertEqual(code, 1, out)
                self.assertIn(f'src/{workflow}/w.cpp:1: ', out)
                self.assertIn('includes "json/store.h" of json, which is not below it', out)

    def test_a_table_that_points_upwards_is_refused(self):
        code, out = run_check({}, table="low src/low high\nhigh src/high low\n")
        self.assertEqual(code, 2, out)
        self.assertIn("layers.txt:1: low may include high, which is not on an earlier line", out)


if __name__ == "__main__":
    unittest.main()
