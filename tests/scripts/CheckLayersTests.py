#!/usr/bin/env python3
"""The layer check on small fixture trees and on bad library lists: each slip is reported, and a clean tree passes.

Usage: CheckLayersTests.py <path of scripts/check-layers>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

from ScriptModule import load_script

CHECKER = None


def run_checker(files=None, arguments=None):
    """Writes the files (path -> text) under a fresh engine folder and runs the check on it (or with the arguments)."""
    with tempfile.TemporaryDirectory() as folder:
        engine = pathlib.Path(folder) / "engine"
        for path, text in (files or {}).items():
            target = engine / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text)
        command = [sys.executable, CHECKER] + (arguments if arguments is not None else [str(engine)])
        result = subprocess.run(command, capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines()


def load_checker():
    """The checker as a module, so its functions can be called on lists of our own."""
    return load_script("check_layers", CHECKER)


CLEAN = {
    "platform/posix/File.cpp": '#include <unistd.h>\n#include "core/log/Report.h"\n',
    "core/sync/Mutex.h": "#pragma once\n",
    "core/memory/Memory.h": '#include "core/sync/Mutex.h"\n#include "core/log/Report.h"\n',
    "core/log/Report.h": "#pragma once\n",
    "objects/model/ReflectedObject.h": '#include "core/memory/Memory.h"\n',
    "objects/entities/GameEntity.h": '#include "objects/model/ReflectedObject.h"\n',
    "loading/PreloadQueue.h": '#include "objects/entities/GameEntity.h"\n',
    "loading/CameraQueries.h": "#pragma once\n",
    "gfx/device/GraphicsDevice.h": '#include "loading/PreloadQueue.h"\n',
    "gfx/textures/RenderTargetPool.h": '#include "gfx/device/GraphicsDevice.h"\n#include "loading/CameraQueries.h"\n',
    "drawing/nodes/RenderNode.h": '#include "gfx/textures/RenderTargetPool.h"\n',
    "drawing/occlusion/Visibility.h": '#include "drawing/nodes/RenderNode.h"\n',
    "render/CameraManager.h": '#include "drawing/occlusion/Visibility.h"\n#include "loading/CameraQueries.h"\n',
    "shadows/ShadowMaps.h": '#include "render/CameraManager.h"\n',
    "shell/EngineEntry.cpp": '#include "gfx/device/GraphicsDevice.h"\n#include "shadows/ShadowMaps.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        self.assertEqual(run_checker(CLEAN), (0, []))

    def test_each_kind_of_slip_is_reported_once(self):
        cases = [
            ("a library includes a higher library", "loading/Scene.cpp", '#include "shell/EngineEntry.cpp"\n',
             "library loading includes the higher library shell"),
            ("the graphics floors keep their order", "gfx/device/Device.cpp", '#include "gfx/textures/RenderTargetPool.h"\n',
             "library gfx/device includes the higher library gfx/textures"),
            ("the drawing records sit below the render loop", "drawing/nodes/RenderQueue.cpp",
             '#include "render/CameraManager.h"\n', "library drawing includes the higher library render"),
            ("shadows sit above the render loop", "render/ShadowHandOff.cpp", '#include "shadows/ShadowMaps.h"\n',
             "library render includes the higher library shadows"),
            ("a core folder includes a higher one", "core/sync/Lock.cpp", '#include "core/memory/Memory.h"\n',
             "core/sync includes the higher folder core/memory"),
            ("an object-model folder includes a higher one", "objects/model/Registry.cpp",
             '#include "objects/entities/GameEntity.h"\n', "objects/model includes the higher folder objects/entities"),
            ("the render nodes include occlusion", "drawing/nodes/Culled.cpp", '#include "drawing/occlusion/Visibility.h"\n',
             "drawing/nodes includes the higher folder drawing/occlusion"),
            ("an operating-system header outside the platform", "core/memory/Pages.cpp", "#include <sys/mman.h>\n",
             "an operating-system header outside engine/platform/"),
            ("a folder that is no listed library", "tools/Helper.cpp", "\n",
             "lies in no library listed in scripts/check-layers"),
            ("a graphics folder that is no listed library", "gfx/effects/Bloom.cpp", "\n",
             "lies in no library listed in scripts/check-layers"),
            ("a source file in a family folder", "gfx/Helpers.cpp", "\n",
             "a family folder holds libraries, no source file of its own"),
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

    def test_an_upward_include_and_a_slot_in_the_wrong_library_are_both_reported(self):
        files = dict(CLEAN)
        # A declarations-only slot header is still a header of its library: the one that asks must declare it.
        files["render/CameraQueries.h"] = "#pragma once\nstruct CameraQueries;\n"
        files["gfx/textures/TexturePool.cpp"] = '#include "render/CameraQueries.h"\n'
        files["app/Frame.cpp"] = '#include "lighting/SkyDrawing.h"\n'
        files["lighting/SkyDrawing.h"] = "#pragma once\n"
        code, lines = run_checker(files)
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("app/Frame.cpp:1: lighting/SkyDrawing.h"), lines[0])
        self.assertIn("library app includes the higher library lighting", lines[0])
        self.assertTrue(lines[1].startswith("gfx/textures/TexturePool.cpp:1: render/CameraQueries.h"), lines[1])
        self.assertIn("library gfx/textures includes the higher library render", lines[1])

    def test_only_the_reporter_may_be_included_from_anywhere(self):
        files = dict(CLEAN)
        files["core/sync/Spin.cpp"] = '#include "core/log/Report.h"\n'
        files["math/Vector.cpp"] = '#include "core/log/Report.h"\n'
        self.assertEqual(run_checker(files), (0, []))
        files["core/sync/Wait.cpp"] = '#include "core/log/ReportListeners.h"\n'
        code, lines = run_checker(files)
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("core/sync includes the higher folder core/log", lines[0])

    def test_the_list_prints_every_floor_lowest_first(self):
        checker = load_checker()
        code, lines = run_checker(arguments=["--list"])
        self.assertEqual(code, 0)
        self.assertEqual(len(lines), len(checker.LIBRARIES), lines)
        for floor, (line, (name, description)) in enumerate(zip(lines, checker.LIBRARIES), 1):
            self.assertEqual(line.split()[:2], [str(floor), f"engine/{name}/"], line)
            self.assertTrue(line.endswith(description), line)
        folders = [line.split()[1] for line in lines]
        for lower, higher in [("engine/platform/", "engine/core/"), ("engine/gfx/meshes/", "engine/drawing/"),
                              ("engine/drawing/", "engine/renderers/"), ("engine/lighting/", "engine/render/"),
                              ("engine/render/", "engine/shadows/"), ("engine/wind/", "engine/shell/")]:
            self.assertLess(folders.index(lower), folders.index(higher), (lower, higher))


class ListShapeTest(unittest.TestCase):
    def test_the_list_in_the_checker_keeps_its_shape(self):
        checker = load_checker()
        self.assertEqual(checker.shape_problems(checker.LIBRARIES, checker.FOLDERS), [])
        self.assertEqual(checker.ALLOWED_EVERYWHERE, {"core/log/Report.h"})

    def test_each_broken_shape_is_reported(self):
        checker = load_checker()
        good = [("platform", "the operating system"), ("core", "memory"), ("gfx/device", "the device"),
                ("gfx/gl", "the back end"), ("render", "cameras"), ("shell", "the top")]
        self.assertEqual(checker.shape_problems(good, {"core": ["sync", "memory"]}), [])
        cases = [
            ("a library inside another's folder", good[:4] + [("render/nodes", "nodes")] + good[4:], {},
             "render/nodes: lies inside the library render"),
            ("a family folder listed as a library", [("gfx", "graphics")] + good, {},
             "gfx/device: lies inside the library gfx"),
            ("a family split by another library", good[:3] + [("render", "cameras"), ("gfx/gl", "the back end")]
             + good[5:], {}, "gfx/gl: stands apart from the rest of the family gfx/"),
            ("an entry of two levels under a family", good + [("render/culling/occlusion", "occlusion")], {},
             "'render/culling/occlusion': an entry is one folder"),
            ("an entry of several folders", good + [("net wind", "two")], {}, "'net wind': an entry is one folder"),
            ("an entry with a trailing slash", good + [("net/", "net")], {}, "'net/': an entry is one folder"),
            ("an entry without its description", good + ["net"], {}, "'net': an entry is a (folder, description) pair"),
            ("a description of two lines", good + [("net", "requests\nsockets")], {},
             "net: the description is one line of text"),
            ("an empty description", good + [("net", " ")], {}, "net: the description is one line of text"),
            ("a library listed twice", good + [("core", "again")], {}, "core: listed twice"),
            ("layered folders of no listed library", good, {"drawing": ["nodes"]},
             "drawing: has layered folders but is no listed library"),
            ("a layered folder listed twice", good, {"core": ["sync", "sync"]},
             "core/sync: a layered folder is one folder, listed once"),
        ]
        for name, libraries, folders, expected in cases:
            with self.subTest(name):
                problems = checker.shape_problems(libraries, folders)
                self.assertTrue(any(expected in problem for problem in problems), problems)

    def test_a_broken_list_stops_the_check(self):
        broken = pathlib.Path(CHECKER).read_text().replace('("shadows",', '("render/shadows",', 1)
        self.assertNotEqual(broken, pathlib.Path(CHECKER).read_text())
        with tempfile.TemporaryDirectory() as folder:
            script = pathlib.Path(folder) / "check-layers"
            script.write_text(broken)
            for arguments in ([str(folder)], ["--list"]):
                with self.subTest(arguments=arguments):
                    result = subprocess.run([sys.executable, str(script)] + arguments, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout.splitlines(),
                                     ["scripts/check-layers: render/shadows: lies inside the library render"])


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
