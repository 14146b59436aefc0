#!/usr/bin/env bash
# The release player against the peer engine on the same software GPU: the
# sample scene and its grid variants of 30 x 30 and 100 x 100 more cubes, at
# 320 x 240 and 1280 x 720, the two run one after the other (ours first) with
# the same LP_NUM_THREADS, each on OpenGL through Mesa's llvmpipe. Prints one
# table: mean frame, the first frame alone, process start to the end of the
# first frame, peak resident memory, each ours / the peer's with the ratio, and
# the load average when the row was measured.
#   bench/player/against-peer.sh            300 frames a run, one pair a row
#   FRAMES=120 PAIRS=3 bench/player/against-peer.sh   medians of three pairs
# Ours: start to the first frame's end is the player's start-up, scene load and
# first frame figures added up. Where the peer engine cannot be run it says so
# and prints ours alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
frames="${FRAMES:-300}"
pairs="${PAIRS:-1}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
peer="$root/../shared/peer-engine/render/run.sh"

scripts/setup
cmake --preset release >/dev/null
cmake --build --preset release --target player sampledata
player="$root/build/release/player/player"
sampledata="$root/build/release/tools/sampledata/sampledata"
work="$root/build/release/bench/against-peer"
mkdir -p "$work"
for grid in 30 100; do
    folder="$root/build/release/player/Data-grid$grid"
    if [ ! -f "$folder/scene0" ] || [ "$folder/scene0" -ot "$sampledata" ]; then
        mkdir -p "$folder"
        "$sampledata" "$folder" --grid "$grid"
    fi
done

havePeer=1
why=""
if [ ! -x "$peer" ]; then
    havePeer=0
    why="the peer's runner $peer is missing"
elif ! dpkg-query -W -f='${Status}' godot3 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends godot3 >"$work/peer-install.log" 2>&1; then
        havePeer=0
        why="the peer engine's package could not be installed (see $work/peer-install.log)"
    fi
fi
[ "$havePeer" = 1 ] || echo "against-peer: $why; ours alone"

# value NAME FILE: the number after "NAME " in the file (first match).
value() { grep -o "$1 [0-9.]*" "$2" | head -1 | awk '{print $2}'; }
median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# ours SIZE GRID RUN: one run of ours, its figures written as "frame first start rss" (ms, ms, ms, MiB).
ours() {
    local size="$1" grid="$2" out="$work/ours-$1-$2-$3.txt" data=()
    local prefs="$work/prefs-$size"
    mkdir -p "$prefs/DefaultCompany/DefaultProduct"
    printf 'engine.display.lastScreenWidth=%s\nengine.display.lastScreenHeight=%s\n' "${size%x*}" "${size#*x}" \
        >"$prefs/DefaultCompany/DefaultProduct/prefs"
    [ "$grid" = 0 ] || data=(-datafolder "$root/build/release/player/Data-grid$grid")
    XDG_CONFIG_HOME="$prefs" ENGINE_LOG_PATH="$work/ours.log" LIBGL_ALWAYS_SOFTWARE=1 \
        "$player" "${data[@]}" -frames "$frames" >"$out" 2>&1 || { echo "x x x x"; return; }
    awk -v f="$(value mean_frame_us "$out")" -v s="$(value startup_ms "$out")" -v l="$(value scene_load_ms "$out")" \
        -v ff="$(value first_frame_ms "$out")" -v r="$(value peak_rss_kb "$out")" \
        'BEGIN {printf "%.3f %.3f %.3f %.1f\n", f / 1000, ff, s + l + ff, r / 1024}'
}

# peer SIZE GRID RUN: the same for the peer engine.
peerRun() {
    local size="$1" grid="$2" out="$work/peer-$1-$2-$3.txt" env=()
    [ "$grid" = 0 ] || env=(GRID="$grid")
    env "${env[@]}" "$peer" "$size" "$frames" >"$out" 2>&1 || { echo "x x x x"; return; }
    awk -v f="$(value mean_frame_us "$out")" -v s="$(value first_frame_start_ms "$out")" \
        -v e="$(value first_frame_end_ms "$out")" -v r="$(value peak_rss_kb "$out")" \
        'BEGIN {printf "%.3f %.3f %.3f %.1f\n", f / 1000, e - s, e, r / 1024}'
}

printf '%-10s %-9s | %-24s | %-24s | %-26s | %-24s | %s\n' scene size "mean frame ms" "first frame alone ms" \
    "start to 1st frame end ms" "peak RSS MiB" load
for grid in 0 30 100; do
    scene=sample
    [ "$grid" = 0 ] || scene="grid $grid"
    for size in 320x240 1280x720; do
        : >"$work/ours.rows"
        : >"$work/peer.rows"
        for ((run = 1; run <= pairs; ++run)); do
            ours "$size" "$grid" "$run" >>"$work/ours.rows"
            [ "$havePeer" = 0 ] || peerRun "$size" "$grid" "$run" >>"$work/peer.rows"
        done
        load="$(cut -d' ' -f1 /proc/loadavg)"
        line="$(printf '%-10s %-9s' "$scene" "$size")"
        for column in 1 2 3 4; do
            a="$(awk -v c=$column '$c != "x" {print $c}' "$work/ours.rows" | median)"
            b="$(awk -v c=$column '$c != "x" {print $c}' "$work/peer.rows" | median)"
            if [ -z "$a" ]; then
                cell="ours failed"
            elif [ -z "$b" ]; then
                cell="$a"
            else
                cell="$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.1f / %.1f (%.2fx)", a, b, a / b}')"
            fi
            width=24
            [ "$column" = 3 ] && width=26
            line="$line | $(printf "%-${width}s" "$cell")"
        done
        echo "$line | $load"
    done
done
echo "LP_NUM_THREADS=$LP_NUM_THREADS, $frames frames a run, medians of $pairs pair(s); outputs in $work"
