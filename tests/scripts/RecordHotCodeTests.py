#!/usr/bin/env python3
"""The hot-code recording's readers on small profiles and link maps, and the linker script written from its list.

Usage: RecordHotCodeTests.py <path of scripts/record-hot-code> <cmake> <cmake/HotCodeLinkerScript.cmake>
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from ScriptModule import load_script

RECORDER = None
CMAKE = None
SCRIPT_WRITER = None


def load_recorder():
    return load_script("record_hot_code", RECORDER)


def written(folder, name, text):
    path = pathlib.Path(folder) / name
    path.write_text(text)
    return str(path)


# A profile in callgrind's compressed form: "render" is named in full first as a
# call's target (cfn=) and later as a function by its number alone; the line
# after calls= is the call's inclusive cost; "memcpy" belongs to another object;
# the unnamed object's named function counts (valgrind names so the object of
# code outside the program's .text), its code without a symbol does not.
PROFILE = """\
version: 1
events: Ir
ob=(1) /game/player
fl=(1) ???
fn=(1) main
3 10
cfn=(2) render
calls=1 0
5 900
4 2
ob=(2) /lib/libc.so.6
fn=(3) memcpy
0 50
ob=(1)
fn=(2)
+1 30
* 7
fn=(4) idle
0 0
ob=(3) ???
fn=(5) placedFirst
0 6
fn=(6) 0x0000000000001234
0 40
totals: 999
"""

# A GNU ld map: a long input section name puts its place on the next line; fill
# and the discarded list (address 0) are no sections of the program.
LINK_MAP = """\
Discarded input sections

 .text._Z4deadv
                0x0000000000000000       0x10 dead.o

Linker script and memory map

.text           0x0000000000001000      0x200
 *(.text.unlikely .text.*_unlikely .text.unlikely.*)
 .text          0x0000000000001000       0x22 Scrt1.o
                0x0000000000001000                _start
 *fill*         0x0000000000001022        0xe
 .text._Z6renderv
                0x0000000000001030       0x40 game.o
                0x0000000000001030                render()
                0x0000000000001040                thunk to render()
 .text.main     0x0000000000001070       0x30 main.o
 .text._Z5emptyv
                0x00000000000010a0        0x0 empty.o
"""


class RecordHotCodeTest(unittest.TestCase):
    def test_profile_costs_are_each_function_own_in_the_program(self):
        recorder = load_recorder()
        with tempfile.TemporaryDirectory() as folder:
            costs = recorder.function_costs(written(folder, "profile", PROFILE), "/game/player")
        self.assertEqual(costs, {"main": 12, "render": 37, "idle": 0, "placedFirst": 6})

    def test_link_map_gives_every_placed_code_section(self):
        recorder = load_recorder()
        with tempfile.TemporaryDirectory() as folder:
            sections = recorder.link_map_sections(written(folder, "map", LINK_MAP))
        self.assertEqual(sections, [(0x1000, 0x1022, ".text"), (0x1030, 0x1070, ".text._Z6renderv"),
                                    (0x1070, 0x10a0, ".text.main")])

    def test_functions_name_the_sections_that_hold_them_most_executed_first(self):
        recorder = load_recorder()
        sections = [(0x1000, 0x1022, ".text"), (0x1030, 0x1070, ".text._Z6renderv"),
                    (0x1070, 0x10a0, ".text.main")]
        cases = [
            # (what, costs, symbol addresses, sections listed, functions in no named section)
            ("a thunk names its target's section", {"_ZThn8_render": 5, "main": 1},
             {"_ZThn8_render": [0x1040], "main": [0x1070]}, [".text._Z6renderv", ".text.main"], 0),
            ("the costs of one section add up", {"render": 3, "_ZThn8_render": 3, "main": 5},
             {"render": [0x1030], "_ZThn8_render": [0x1040], "main": [0x1070]},
             [".text._Z6renderv", ".text.main"], 0),
            ("the entry's plain section and an unknown name are left out", {"_start": 9, "gone": 9, "main": 1},
             {"_start": [0x1000], "main": [0x1070]}, [".text.main"], 2),
            ("a symbol past every section is left out", {"late": 4}, {"late": [0x2000]}, [], 1),
            ("two static functions of one name place both", {"helper": 2},
             {"helper": [0x1030, 0x1070]}, [".text._Z6renderv", ".text.main"], 0),
        ]
        for what, costs, addresses, listed, unplaced in cases:
            with self.subTest(what):
                self.assertEqual(recorder.sections_by_cost(costs, sections, addresses), (listed, unplaced))

    def test_the_frames_code_comes_first_then_the_shut_downs_then_the_loads(self):
        recorder = load_recorder()
        sections = [(0x1000, 0x1010, ".text.a"), (0x1010, 0x1020, ".text.b"), (0x1020, 0x1030, ".text.c"),
                    (0x1030, 0x1040, ".text.d")]
        addresses = {"a": [0x1000], "b": [0x1010], "c": [0x1020], "d": [0x1030]}
        cases = [
            # (what, load costs, frame costs, shut-down costs, lines, frames' sections)
            ("each part most executed first", {"a": 1, "b": 5}, {"c": 2, "d": 7}, {},
             [".text.d", ".text.c", "frames-end", ".text.b", ".text.a"], 2),
            ("a section the frames run stays in theirs", {"a": 9, "c": 9}, {"c": 1}, {"a": 1, "b": 2},
             [".text.c", "frames-end", ".text.b", ".text.a"], 1),
            ("frames that ran nothing of the player", {"a": 1}, {}, {"b": 1},
             ["frames-end", ".text.b", ".text.a"], 0),
        ]
        for what, load, frames, shutdown, lines, frame_count in cases:
            with self.subTest(what):
                self.assertEqual(recorder.listing_lines(load, frames, shutdown, sections, addresses),
                                 (lines, frame_count))

    def linked_symbols(self, source_text, listing_text):
        """The symbols of a C program linked with the script written from the listing, after it ran to 0."""
        compiler = shutil.which("cc")
        if compiler is None:
            self.skipTest("no C compiler")
        with tempfile.TemporaryDirectory() as folder:
            source = written(folder, "program.c", source_text)
            listing = written(folder, "hot-code.txt", listing_text)
            script = str(pathlib.Path(folder) / "hot-code.ld")
            subprocess.run([CMAKE, "-DLIST=" + listing, "-DSCRIPT=" + script, "-P", SCRIPT_WRITER], check=True)
            program = str(pathlib.Path(folder) / "program")
            subprocess.run([compiler, "-O1", "-ffunction-sections", "-fuse-ld=bfd", source, "-o", program,
                            "-Wl,-T," + script], check=True)
            self.assertEqual(subprocess.run([program]).returncode, 0)
            symbols = {}
            for line in subprocess.run(["nm", program], check=True, capture_output=True, text=True).stdout.splitlines():
                fields = line.split()
                if len(fields) == 3:
                    symbols[fields[2]] = int(fields[0], 16)
            return symbols

    def test_the_linker_script_places_the_listed_code_first(self):
        symbols = self.linked_symbols("int spare(void) { return 1; }\nint frame(void) { return 2; }\n"
                                      "int main(void) { return frame() - 2; }\n",
                                      "# a comment line\n.text.frame\n.text.main\n.text.gone\n")
        # Unlisted, "spare" comes first: it is the first in the source.
        self.assertLess(symbols["frame"], symbols["spare"])
        self.assertLess(symbols["main"], symbols["spare"])
        self.assertLess(symbols["_start"], symbols["spare"])
        self.assertNotIn("__engine_frame_code_end", symbols, "a list without frames-end marks no frames' part")

    def test_the_frames_end_line_bounds_the_frames_code_with_two_symbols(self):
        # The linker defines the symbols for a program that refers to them, as the player does.
        symbols = self.linked_symbols(
            "extern const char __engine_frame_code_start[] __attribute__((weak));\n"
            "extern const char __engine_frame_code_end[] __attribute__((weak));\n"
            "int spare(void) { return 1; }\nint frame(void) { return 2; }\n"
            "int main(void) {\n"
            "  return frame() - 2 + (__engine_frame_code_start == 0) + (__engine_frame_code_end == 0);\n"
            "}\n",
            "# a comment line\n.text.frame\nframes-end\n.text.main\n")
        self.assertLessEqual(symbols["__engine_frame_code_start"], symbols["frame"])
        self.assertLess(symbols["frame"], symbols["__engine_frame_code_end"])
        self.assertLessEqual(symbols["__engine_frame_code_end"], symbols["main"])
        self.assertLess(symbols["main"], symbols["spare"])


if __name__ == "__main__":
    SCRIPT_WRITER = sys.argv.pop(3)
    CMAKE = sys.argv.pop(2)
    RECORDER = sys.argv.pop(1)
    unittest.main()
