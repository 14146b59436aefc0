#!/usr/bin/env python3
"""The layer check on small fixture trees: each upward include is reported, and a clean tree passes.

Usage: CheckLayersTests.py <path of scripts/check-layers>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = None


def run_checker(files):
    """Writes the files (path -> text) under a fresh engine folder and runs the check on it."""
    with tempfile.TemporaryDirectory() as folder:
        engine = pathlib.Path(folder) / "engine"
        for path, text in files.items():
            target = engine / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text)
        result = subprocess.run([sys.executable, CHECKER, str(engine)], capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines()


CLEAN = {
    "platform/posix/File.cpp": "#include <unistd.h>\n",
    "core/sync/Mutex.h": "#pragma once\n",
    "core/memory/Memory.h": '#include "core/sync/Mutex.h"\n#include "core/log/Report.h"\n',
    "core/log/Report.h": "#pragma once\n",
    "objects/model/ReflectedObject.h": '#include "core/memory/Memory.h"\n',
    "objects/entities/GameEntity.h": '#include "objects/model/ReflectedObject.h"\n',
    "loading/PreloadQueue.h": '#include "objects/entities/GameEntity.h"\n',
    "gfx/device/GraphicsDevice.h": '#include "loading/PreloadQueue.h"\n',
    "render/PreRenderUpdates.h": "#pragma once\n",
    "shell/EngineEntry.cpp": '#include "gfx/device/GraphicsDevice.h"\n#include "render/PreRenderUpdates.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        code, lines = run_checker(CLEAN)
        self.assertEqual((code, lines), (0, []))

    def test_each_kind_of_upward_include_is_reported_once(self):
        cases = [
            ("a library includes a higher library", "loading/Scene.cpp", '#include "shell/EngineEntry.cpp"\n',
             "library loading includes the higher library shell"),
            ("the graphics floors keep their order", "gfx/device/Device.cpp", '#include "render/Camera.h"\n',
             "library gfx/device includes the higher library render"),
            ("a core folder includes a higher one", "core/sync/Lock.cpp", '#include "core/memory/Memory.h"\n',
             "core/sync includes the higher folder core/memory"),
            ("an object-model folder includes a higher one", "objects/model/Registry.cpp",
             '#include "objects/entities/GameEntity.h"\n', "objects/model includes the higher folder objects/entities"),
            ("an operating-system header outside the platform", "core/memory/Pages.cpp", "#include <sys/mman.h>\n",
             "an operating-system header outside engine/platform/"),
            ("a folder that is no listed library", "tools/Helper.cpp", "\n",
             "lies in no library listed in scripts/check-layers"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                files = dict(CLEAN)
                files[path] = text
                code, lines = run_checker(files)
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(path), lines[0])
                self.assertIn(expected, lines[0])

    def test_the_slot_headers_and_the_reporter_may_be_included_from_below(self):
        files = dict(CLEAN)
        files["core/sync/Spin.cpp"] = '#include "core/log/Report.h"\n'
        files["app/Frame.cpp"] = '#include "render/PreRenderUpdates.h"\n'
        self.assertEqual(run_checker(files), (0, []))


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
