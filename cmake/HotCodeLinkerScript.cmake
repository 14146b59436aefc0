# Writes the linker script that places the player's executed code first, from
# the list of code sections scripts/record-hot-code records:
#   cmake -DLIST=hot-code.txt -DSCRIPT=hot-code.ld -P HotCodeLinkerScript.cmake
# The script adds one output section ahead of the linker's own .text and leaves
# the rest of the linker's layout as it is; a listed section the build no longer
# has matches nothing.
file(STRINGS "${LIST}" sections REGEX "^\\.text")
set(script "SECTIONS\n{\n  .text.hot_code :\n  {\n")
foreach(section IN LISTS sections)
    string(APPEND script "    *(${section})\n")
endforeach()
# Code every start runs that is no function's own section: the program's entry
# and the compiler runtime's processor check, a constructor.
string(APPEND script "    *crt1.o(.text)\n    *libgcc.a:cpuinfo.o(.text)\n")
string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
file(WRITE "${SCRIPT}.new" "${script}")
file(COPY_FILE "${SCRIPT}.new" "${SCRIPT}" ONLY_IF_DIFFERENT)
file(REMOVE "${SCRIPT}.new")
