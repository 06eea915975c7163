# shellcheck shell=bash disable=SC2034,SC2154
# The runner of the one-line mutants, sourced by tools/mutate-conversion.sh and
# tools/mutate-rtf.sh once each has set what is its own:
#   top, work     the tree, and the folder the slots are made in
#   mutants       a line each: name %% file %% text as it is %% text as the mutant has it
#                 [%% equivalent: why]  (\n stands for a line break)
#   equivalent    optional, a line each: name %% why, for mutants listed equivalent apart
#   configure     cmake options of the build, beyond a release build with debug information and
#                 without the benchmarks
#   targets       what to build: the test programs
#   passes        passes BUILD LOG runs the tests of the build, run_as before each program,
#                 writing to LOG; false when one fails, with the first failure printed
# and the mutants' names, if any, as its arguments. MUTATE_JOBS (default 3) mutants are built and
# run side by side, each slot in a copy of its own that is built once, checked to pass unmutated,
# and then only rebuilt for the changed file; MUTATE_FILES (an extended regular expression) picks
# the mutants by their file. The run fails when a mutant survives that is not listed equivalent,
# or no longer matches its text, or a slot fails unmutated.

jobs=${MUTATE_JOBS:-3}
files=${MUTATE_FILES:-.}
mkdir -p "$work"
# As root, the tests run as the unprivileged user zorvane-test, as tools/test.sh runs them.
run_as=(env)
if [ "$(id -u)" -eq 0 ]; then
    run_as=(runuser -u zorvane-test -- env TMPDIR=/tmp)
fi

# Applies one mutant to the copy in $1; false when its text is not found exactly once.
apply() {
    python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
root, file, before, after = sys.argv[1:]
unescape = lambda s: s.replace('\\n', '\n')
path = root + '/' + file
text = open(path).read()
before, after = unescape(before), unescape(after)
if text.count(before) != 1:
    sys.exit(1)
open(path, 'w').write(text.replace(before, after))
PY
}

slot() {
    local n=$1 copy=$work/slot$1 killer
    mkdir -p "$copy/src"
    (cd "$top" && tar --exclude='./build*' --exclude='./.git' -cf - .) | tar -xf - -C "$copy/src"
    # The tree as it was copied, for putting each mutated file back.
    rm -rf "$copy/pristine" && cp -r "$copy/src" "$copy/pristine"
    cmake -S "$copy/src" -B "$copy/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_BENCH=OFF \
        "${configure[@]}" >"$copy/cmake.log" 2>&1
    # A mutant is killed only by tests that pass without it.
    if ! cmake --build "$copy/build" -j 2 --target "${targets[@]}" >"$copy/build-0.log" 2>&1; then
        printf '%-60s %s\n' "(slot $n unmutated)" "FAILS: the build"
        return
    fi
    chmod -R a+rwX "$copy/build"
    : >"$copy/test-0.log"
    if ! killer=$(passes "$copy/build" "$copy/test-0.log"); then
        printf '%-60s %s\n' "(slot $n unmutated)" "FAILS: $killer"
        return
    fi
    local i=0
    while IFS=$'\t' read -r name file before after why; do
        i=$((i + 1))
        [ $(((i - 1) % jobs)) -eq "$n" ] || continue
        if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
            continue
        fi
        grep -Eq "$files" <<<"$file" || continue
        local outcome
        if ! apply "$copy/src" "$file" "$before" "$after"; then
            outcome="not applied"
        elif ! cmake --build "$copy/build" -j 2 --target "${targets[@]}" >"$copy/build-$i.log" 2>&1; then
            outcome="build failed"
        else
            chmod -R a+rwX "$copy/build"
            : >"$copy/test-$i.log"
            if killer=$(passes "$copy/build" "$copy/test-$i.log"); then
                why=${why#equivalent: }
                why=${why:-$(printf '%s\n' "${equivalent:-}" | sed -n "s/^$name %% //p")}
                outcome=${why:+equivalent: $why}
                outcome=${outcome:-SURVIVED}
            else
                outcome="killed by $killer"
            fi
        fi
        cp "$copy/pristine/$file" "$copy/src/$file"
        printf '%-60s %s\n' "$name" "$outcome"
    done < <(printf '%s\n' "$mutants" | sed 's/ %% /\t/g')
}

wanted=("$@")
rm -f "$work"/result-*.txt
for ((n = 0; n < jobs; n++)); do
    slot "$n" >"$work/result-$n.txt" &
done
wait
cat "$work"/result-*.txt
unexplained=$(cat "$work"/result-*.txt | grep -c 'SURVIVED$\|not applied$\|build failed$\|FAILS:' || true)
if [ "$unexplained" -gt 0 ]; then
    echo "unexplained: $unexplained"
    exit 1
fi
