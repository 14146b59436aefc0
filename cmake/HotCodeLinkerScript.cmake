# Writes the linker script that places the player's executed code first, from
# the list of code sections scripts/record-hot-code records:
#   cmake -DLIST=hot-code.txt -DSCRIPT=hot-code.ld -P HotCodeLinkerScript.cmake
# The script adds one output section ahead of the linker's own .text and leaves
# the rest of the linker's layout as it is; a listed section the build no longer
# has matches nothing. The line "frames-end" closes the part the frames run:
# the player finds that part between the symbols __engine_frame_code_start and
# __engine_frame_code_end, and keeps it resident when it drops its other code
# after a load. A list without the line defines neither.
file(STRINGS "${LIST}" sections REGEX "^(\\.text|frames-end$)")
set(script "SECTIONS\n{\n  .text.hot_code :\n  {\n")
list(FIND sections "frames-end" frames_end)
if(frames_end GREATER -1)
    string(APPEND script "    PROVIDE_HIDDEN(__engine_frame_code_start = .);\n")
endif()
foreach(section IN LISTS sections)
    if(section STREQUAL "frames-end")
        string(APPEND script "    PROVIDE_HIDDEN(__engine_frame_code_end = .);\n")
    else()
        string(APPEND script "    *(${section})\n")
    endif()
endforeach()
# Code every start runs that is no function's own section: the program's entry
# and the compiler runtime's processor check, a constructor.
string(APPEND script "    *crt1.o(.text)\n    *libgcc.a:cpuinfo.o(.text)\n")
string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
file(WRITE "${SCRIPT}.new" "${script}")
file(COPY_FILE "${SCRIPT}.new" "${SCRIPT}" ONLY_IF_DIFFERENT)
file(REMOVE "${SCRIPT}.new")
