#!/usr/bin/env python3
"""scripts/check-layers on small source trees: each bad include is found, however it is written, and the
includes that point down pass.

Usage: check_layers_test.py <path of check-layers>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "scripts/check-layers")

# Headers every case may name.
HEADERS = [
    "src/app/core/app_context.h",
    "src/app/settings/url_settings.h",
    "src/launch/game_launch.h",
    "src/patch/patch_host.h",
    "src/ui/window/swarmfix_panel.h",
    "src/ui/window/skin.h",
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for name in HEADERS:
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("#pragma once\n")
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_includes_across_a_layer_fail_however_they_are_written(self):
        cases = [
            ("src/ui/window/a.cpp", '#include "app/core/app_context.h"\n', "ui must not include app/core"),
            ("src/ui/window/a.cpp", '#include "../../app/core/app_context.h"\n', "ui must not include app/core"),
            ("src/ui/window/a.cpp", '#include "../../patch/../app/core/app_context.h"\n', "ui must not include app/core"),
            ("src/ui/a.cpp", '  #  include "../app/core/app_context.h"\n', "ui must not include app/core"),
            ("src/patch/a.cpp", '#include "../ui/window/skin.h"\n', "patch must not include ui"),
            ("src/launch/a.cpp", '#include "../patch/patch_host.h"\n', "launch must not include patch"),
            ("src/launch/a.cpp", '#include "app/settings/url_settings.h"\n', "launch must not include app"),
            ("src/base/a.cpp", "#include <wx/app.h>\n", "only src/app/program and src/ui include wxWidgets"),
            ("src/launch/a.cpp", "#include <wx/clipbrd.h>\n", "only src/app/program and src/ui include wxWidgets"),
            ("src/net/a.cpp", "#include <unistd.h>\n", "file system calls belong in src/platform"),
        ]
        for name, text, problem in cases:
            with self.subTest(file=name, include=text.strip()):
                code, out = run({name: text})
                self.assertEqual(code, 1, out)
                self.assertIn(problem, out)

    def test_includes_that_point_down_pass(self):
        code, out = run({
            "src/ui/window/a.cpp": '#include "skin.h"\n#include "app/settings/url_settings.h"\n'
                                   '#include "launch/game_launch.h"\n#include <wx/clipbrd.h>\n',
            "src/app/program/a.cpp": '#include "app/core/app_context.h"\n#include "../core/app_context.h"\n'
                                     '#include "ui/window/swarmfix_panel.h"\n',
            "src/launch/a.cpp": '#include "game_launch.h"\n',
        })
        self.assertEqual(code, 0, out)

    def test_the_repository_passes(self):
        done = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
