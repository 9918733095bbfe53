#!/usr/bin/env python3
"""scripts/check-layers against small trees: each fault it must find, and a tree without any."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

LAYERS = """
pemtak_layer(base LINKS Qt6::Core)
pemtak_layer(middle LINKS pemtak_base)
pemtak_layer(left LINKS pemtak_middle)
pemtak_layer(right LINKS pemtak_middle)
# pemtak_layer(commented LINKS pemtak_top)
pemtak_layer(real BACKENDS LINKS pemtak_base)
pemtak_layer(top LINKS pemtak_left
    pemtak_right pemtak_real)
"""


def run(files, cmake=LAYERS):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(cmake)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return p.returncode, p.stdout


GOOD = {
    "base/A.h": "#pragma once\n#include <QString>\n",
    "middle/B.h": '#include "base/A.h"\n',
    "left/C.cpp": '#include "left/C.h"\n#include "base/A.h"\n#include "C.moc"\n',
    "left/C.h": '#include "middle/B.h"\n',
    "right/D.cpp": '#include "middle/B.h"\n',
    "real/E.cpp": '#include "base/A.h"\n',
    "top/main.cpp": '#include "left/C.h"\n#include "right/D.h"\n#include "base/A.h"\n#include "real/E.h"\n',
    "tests/t.cpp": '#include "top/main.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        self.assertEqual(run(GOOD), (0, ""))

    def test_each_fault_is_named_with_its_place(self):
        cases = [
            ("upward", {"base/A.h": '#include "middle/B.h"\n'}, "base/A.h:1: includes middle/, a layer above it"),
            ("sibling", {"left/C.h": '\n#include "right/D.h"\n'}, "left/C.h:2: includes right/, a layer it does not link"),
            ("tests", {"middle/B.h": '#include "tests/t.h"\n'}, "middle/B.h:1: includes tests/, a folder outside"),
            ("indented", {"right/D.cpp": '  #  include "top/main.h"\n'}, "right/D.cpp:1: includes top/, a layer above it"),
            ("backend", {"left/C.cpp": '#include "real/E.h"\n'}, "left/C.cpp:1: includes real/, a layer it does not link"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                code, out = run({**GOOD, **change})
                self.assertEqual(code, 1)
                self.assertIn(expected, out)

    def test_a_circle_of_links_fails(self):
        code, out = run(GOOD, LAYERS.replace("pemtak_layer(base LINKS Qt6::Core)", "pemtak_layer(base LINKS pemtak_top)"))
        self.assertEqual(code, 1)
        self.assertIn("circle", out)

    def test_only_the_top_links_a_layer_of_backends(self):
        other = "pemtak_layer(other BACKENDS LINKS Qt6::DBus)\n"
        cases = [
            ("below the top", "pemtak_layer(left LINKS pemtak_middle)", "pemtak_layer(left LINKS pemtak_middle pemtak_real)",
             "pemtak_left links pemtak_real, a layer of backends"),
            ("the lowest", "pemtak_layer(base LINKS Qt6::Core)", other + "pemtak_layer(base LINKS Qt6::Core pemtak_other)",
             "pemtak_base links pemtak_other, a layer of backends"),
        ]
        for name, line, changed, expected in cases:
            with self.subTest(name):
                code, out = run(GOOD, LAYERS.replace(line, changed))
                self.assertEqual(code, 1)
                self.assertIn(expected, out)
        with self.subTest("a layer of backends on another"):
            real = "pemtak_layer(real BACKENDS LINKS pemtak_base)"
            stacked = "pemtak_layer(bus BACKENDS LINKS pemtak_base)\npemtak_layer(real BACKENDS LINKS pemtak_bus)"
            self.assertEqual(run(GOOD, LAYERS.replace(real, stacked)), (0, ""))

    def test_a_link_to_an_undeclared_layer_fails(self):
        code, out = run(GOOD, LAYERS + "pemtak_layer(extra LINKS pemtak_nowhere)\n")
        self.assertEqual(code, 1)
        self.assertIn("pemtak_nowhere", out)

    def test_the_real_tree_keeps_its_layers(self):
        p = subprocess.run([sys.executable, CHECK], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
