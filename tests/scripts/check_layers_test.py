#!/usr/bin/env python3
"""scripts/check-layers on small source trees: each bad include, misplaced header and system call is found,
however it is written; a tree it cannot judge fails; the includes that point down pass.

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
    "src/patch/crc/crc_patcher.h",
    "src/patch/torrent/torrent_files.h",
    "tests/support/temp_dir.h",
]

PLATFORM_ONLY = "system calls belong in src/platform"
WX_ONLY = "only src/app/program, src/ui/window and src/ui/webengine include wxWidgets"


def run(files, arguments=None, headers=HEADERS):
    with tempfile.TemporaryDirectory() as root:
        for name in headers:
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("#pragma once\n")
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK)] + (arguments or [root]), capture_output=True, text=True)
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
            ("src/base/a.cpp", "#include <wx/app.h>\n", WX_ONLY),
            ("src/launch/a.cpp", "#include <wx/clipbrd.h>\n", WX_ONLY),
            ("src/net/a.cpp", "#include <unistd.h>\n", PLATFORM_ONLY),
            ("src/patch/crc/a.cpp", '#include "patch/torrent/torrent_files.h"\n', "patch/crc must not include patch/torrent"),
            ("src/patch/torrent/a.cpp", '#include "../crc/crc_patcher.h"\n', "patch/torrent must not include patch/crc"),
            # A project header written in angle brackets is still the project's, and judged as one.
            ("src/patch/a.cpp", "#include <app/core/app_context.h>\n", "project headers are included in quotes"),
            ("src/patch/a.cpp", "#include <app/core/app_context.h>\n", "patch must not include app"),
            ("src/patch/a.cpp", '#include "app/core/missing.h"\n', "names no file under src or tools"),
            ("src/patch/a.cpp", "#include HEADER_OF_THE_DAY\n", "an include the guard cannot read"),
            # Third-party headers outside their homes.
            ("src/patch/a.cpp", "#include <curl/curl.h>\n", "curl belongs in src/net/"),
            ("src/patch/crc/a.cpp", "#include <libtorrent/session.hpp>\n", "libtorrent belongs in src/patch/torrent/"),
            ("src/patch/a.cpp", "#include <libtorrent/session.hpp>\n", "libtorrent belongs in src/patch/torrent/"),
            ("src/app/core/a.cpp", "#include <gtk/gtk.h>\n", "gtk belongs in src/ui/webengine/"),
            ("src/ui/window/a.cpp", "#include <webkit2/webkit2.h>\n", "webkit2 belongs in src/ui/webengine/"),
            ("src/patch/crc/a.cpp", "#include <sodium.h>\n", "sodium.h belongs in src/patch/selfupdate/minisign.cpp"),
            ("src/patch/selfupdate/other.cpp", "#include <sodium.h>\n", "sodium.h belongs in"),
            ("src/ui/skin/a.cpp", "#include <wx/image.h>\n", WX_ONLY),
            ("src/ui/window/inner/a.cpp", "#include <wx/image.h>\n", WX_ONLY),
            ("src/patch/crc/a.cpp", "#include <zstd.h>\n", "missing from the guard's tables"),
            ("src/patch/a.cpp", "#include <gtest/gtest.h>\n", "missing from the guard's tables"),
            ("src/base/a.cpp", "#include <boost/asio.hpp>\n", "missing from the guard's tables"),
            ("src/base/a.cpp", "#include <print_all_the_things>\n", "no header the guard knows"),
            # System headers outside the platform layer, standard ones included.
            ("src/patch/torrent/a.cpp", "#include <filesystem>\n", PLATFORM_ONLY),
            ("src/base/a.cpp", "#include <fstream>\n", PLATFORM_ONLY),
            ("src/net/a.cpp", "#include <poll.h>\n", PLATFORM_ONLY),
            ("src/launch/a.cpp", "#include <spawn.h>\n", PLATFORM_ONLY),
            ("src/app/core/a.cpp", "#include <signal.h>\n", PLATFORM_ONLY),
            ("src/app/core/a.cpp", "#include <csignal>\n", PLATFORM_ONLY),
            ("src/pack/a.cpp", "#include <sys/file.h>\n", PLATFORM_ONLY),
            ("tools/publish/a.cpp", "#include <unistd.h>\n", PLATFORM_ONLY),
            # The exceptions are for the file that needs one, not for every file of its folder.
            ("src/base/format.cpp", "#include <unistd.h>\n", PLATFORM_ONLY),
            # System calls the standard headers allow.
            ("src/archive/a.cpp", 'FILE* f = std::fopen(path.c_str(), "rb");\n', PLATFORM_ONLY),
            ("src/base/a.cpp", 'FILE* f = fopen(name, "w");\n', PLATFORM_ONLY),
            ("src/base/a.cpp", "  return ::poll(&entry, 1, 0) > 0;\n", PLATFORM_ONLY),
            ("src/base/a.cpp", 'std::system("rm -rf x");\n', PLATFORM_ONLY),
            ("src/patch/torrent/a.cpp", "namespace fs = std::filesystem;\n", PLATFORM_ONLY),
            ("src/patch/a.cpp", "std::ofstream out(name);\n", PLATFORM_ONLY),
            # Files and processes reached through a header that some other header brought in.
            ("src/patch/a.cpp", "std::rename(from.c_str(), to.c_str());\n", PLATFORM_ONLY),
            ("src/patch/a.cpp", "if (::rename(a, b) != 0) return false;\n", PLATFORM_ONLY),
            ("src/patch/a.cpp", "std::remove(path.c_str());\n", PLATFORM_ONLY),
            ("src/net/a.cpp", "::unlink(path.c_str());\n", PLATFORM_ONLY),
            ("src/net/a.cpp", "::close(fd);\n", PLATFORM_ONLY),
            ("src/patch/texcache/a.cpp", "::kill(pid, SIGKILL);\n", PLATFORM_ONLY),
            ("src/base/a.cpp", "::sleep(1);\n", PLATFORM_ONLY),
            # src and tools never build on tests.
            ("tools/sample-textures/main.cpp", '#include "../../tests/support/temp_dir.h"\n',
             "src and tools must not build on tests"),
            ("src/patch/a.cpp", '#include "../../tests/support/temp_dir.h"\n', "src and tools must not build on tests"),
            ("tools/sample-textures/CMakeLists.txt",
             "add_executable(t main.cpp ${PROJECT_SOURCE_DIR}/tests/patch/texcache/jxr_fixture.cpp)\n",
             "src and tools must not build on tests"),
            ("tools/sample-textures/CMakeLists.txt", "target_include_directories(t PRIVATE ../../tests/support)\n",
             "src and tools must not build on tests"),
            ("src/launch/a.cpp", '#include "../../deploy/x.h"\n', "names no file under src or tools"),
            # Files the guard would otherwise not read.
            ("src/foo/a.cpp", '#include "ui/window/skin.h"\n', "src/foo is no layer the guard knows"),
            ("src/a.cpp", "int main() {}\n", "src is no layer the guard knows"),
            ("src/patch/a.cxx", '#include "ui/window/skin.h"\n', "unknown suffix"),
            ("src/patch/a.inl", "", "unknown suffix"),
            ("tools/pack/a.hh", "", "unknown suffix"),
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
            "src/launch/a.cpp": '#include "game_launch.h"\n#include <cstdio>\n#include <stdint.h>\n',
            # Third-party headers in their homes, and what only src/platform may do, done there.
            "src/net/a.cpp": "#include <curl/curl.h>\n",
            "src/patch/torrent/a.cpp": '#include <libtorrent/session.hpp>\n#include "patch/patch_host.h"\n',
            "src/ui/webengine/a.cpp": "#include <webkit2/webkit2.h>\n#include <gtk/gtk.h>\n#include <wx/webview.h>\n",
            "src/patch/selfupdate/minisign.cpp": "#include <sodium.h>\n",
            "src/platform/a.cpp": "#include <poll.h>\n#include <filesystem>\n#include <sys/file.h>\n"
                                  'FILE* f = std::fopen(path.c_str(), "rb");\nreturn ::poll(&entry, 1, 0) > 0;\n',
            # The files whose reasons the guard lists.
            "src/base/log.cpp": "#include <unistd.h>\n",
            "src/app/program/swarmfix_app.cpp": "#include <csignal>\n",
            # Publisher tools walk release folders with the standard library.
            "tools/publish/a.cpp": "#include <filesystem>\nnamespace fs = std::filesystem;\n",
            "tools/publish/CMakeLists.txt": "# tests/ reach the name rules through the library\nadd_library(p a.cpp)\n",
            "tools/swarmfix-deploy": "#!/bin/sh\n",
            # Members and algorithms that share a system call's name are no calls.
            "src/patch/c.cpp": "file.close();\nm_stream->read(buffer);\n"
                               "v.erase(std::remove(v.begin(), v.end(), 0), v.end());\n"
                               "names.erase(std::remove_if(names.begin(), names.end(), empty), names.end());\n",
            # Words in comments and strings are not calls.
            "src/base/b.cpp": '// fopen(name) would be wrong here\nconst char* t = "std::filesystem";\n'
                              "/* #include <poll.h>\n   ::poll(&entry, 1, 0) */\n",
        })
        self.assertEqual(code, 0, out)
        self.assertIn("points down", out)

    def test_a_tree_it_cannot_judge_fails_and_help_claims_nothing(self):
        cases = [
            ("a missing folder", {}, ["/nonexistent/swarmfix"], 2),
            ("no source files", {"src/CMakeLists.txt": "add_subdirectory(base)\n"}, None, 2),
            ("an unknown option", {}, ["--all-good"], 2),
            ("two roots", {}, [".", "."], 2),
        ]
        for what, files, arguments, expected in cases:
            with self.subTest(what):
                code, out = run(files, arguments, headers=[])
                self.assertEqual(code, expected, out)
                self.assertNotIn("points down", out)
        for argument in ("--help", "-h"):
            with self.subTest(argument):
                code, out = run({}, [argument], headers=[])
                self.assertEqual(code, 0, out)
                self.assertIn("Usage: scripts/check-layers", out)
                self.assertNotIn("points down", out)

    def test_the_repository_passes(self):
        done = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
