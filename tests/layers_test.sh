#!/usr/bin/env bash
# The layers hold: a file of one layer that includes a header of a layer above
# it does not compile, because that header cannot be found from it; a header
# of its own layer or one below can. Also: no include climbs out of its folder
# with "../", which would get round the layers.
#   layers_test.sh COMPILER LAYERS_DIR SRC_DIR
set -u
cxx=$1 layers=$2 src=$3
failed=0

# compiles LAYER... -- HEADER: true when HEADER is found from those layers.
compiles() {
    local flags=()
    while [ "$1" != "--" ]; do flags+=(-I "$layers/$1"); shift; done
    printf '#include "%s"\n' "$2" | "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - 2>/dev/null
}

check() { # expect(found|missing) header layers...
    local expect=$1 header=$2; shift 2
    if compiles "$@" -- "$header"; then got=found; else got=missing; fi
    if [ "$got" != "$expect" ]; then
        echo "FAIL: from layers ($*), $header is $got, expected $expect"
        failed=1
    else
        echo "ok:   from layers ($*), $header is $got"
    fi
}

# Each layer sees itself and what is below (a header with no outside includes).
check found platform/bank_names.h platform
check found platform/bank_names.h platform audio
check found platform/bank_names.h platform audio composer
check found platform/bank_names.h platform audio composer app
# ... and nothing above it.
for h in audio/sound_player.h engine/main_window.h banks/bank_table.h ui/links.h app/render.h; do
    check missing "$h" platform
done
for h in engine/main_window.h banks/bank_table.h recording/mix_capture.h ui/links.h app/render.h; do
    check missing "$h" platform audio
done
for h in app/render.h app/command_line.h; do
    check missing "$h" platform audio composer
done

climbing=$(grep -rnE '#include[[:space:]]*"\.\./' "$src" || true)
if [ -n "$climbing" ]; then
    echo "FAIL: includes that climb out of their folder:"
    echo "$climbing"
    failed=1
fi

exit "$failed"
