#!/usr/bin/env bash
# One-line mutants of the conversion's checks and steps, each built and run against core_tests. A
# mutant the tests let live is a missing test, or a check or step that does nothing.
#   tools/mutate-conversion.sh [work folder] [mutant name ...]
# MUTATE_JOBS (default 3) mutants are built and run side by side, each slot in a copy of its own
# that is built once and then only rebuilt for the changed file. As root, the tests run as the
# unprivileged user zorvane-test, as tools/test.sh runs them.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-$top/build-mutants}
shift || true
jobs=${MUTATE_JOBS:-3}
mkdir -p "$work"

# name %% file %% text as it is %% text as the mutant has it  (\n stands for a line break)
mutants=$(
    cat <<'EOF'
no late-writer take-back %% core/Conversion.cpp %%         if (!Unwritten()) { %%         if (false) {
placed kept after the take-back %% core/Conversion.cpp %%             placed_ = false;\n            UndoAll(); %%             UndoAll();
no check of what left the name %% core/Conversion.cpp %%             if (!IsSource(out) || !IsSource(files_->StateAt(aside_, Links::DoNotFollow))) { %%             if (false) {
spare name of the source kept %% core/Conversion.cpp %%                 throw IoError(kSourceChanged);\n            }\n            files_->Remove(new_); %%                 throw IoError(kSourceChanged);\n            }
no check that the source is unchanged before the swap %% core/Conversion.cpp %%         if (!IsNewText(written_) || files_->StateOf(input_->handle()) != sourceState_ || !named || %%         if (!IsNewText(written_) || !named ||
no check that the name holds the source before the swap %% core/Conversion.cpp %%             *named != sourceState_) { %%             false) {
no check after the swap %% core/Conversion.cpp %%         SwapIn();\n        CheckSwappedOut(); %%         SwapIn();
no check between the two plain renames %% core/Conversion.cpp %%     files_->Rename(path_, aside_);\n    CheckSwappedOut(); %%     files_->Rename(path_, aside_);
no interrupt check in the copy %% core/include/core/Conversion.h %%             CheckUndisturbed();\n            // Reserve first %%             // Reserve first
no lease check after letting writers in %% core/Conversion.cpp %%         if (InterruptWatch::LeaseBroken() || !Unchanged(files_->StateOf(input_->handle()))) { %%         if (!Unchanged(files_->StateOf(input_->handle()))) {
size not compared %% core/Conversion.cpp %%     return now.size == sourceState_.size && %%     return true &&
write time not compared %% core/Conversion.cpp %%            (renamedPlainly_ || now.modified == sourceState_.modified); %%            true;
new text discarded unchecked %% core/Conversion.cpp %%     if (IsUntouchedNewText(now) || IsNewText(files_->StateAt(path_, Links::DoNotFollow))) { %%     if (true) {
backup deleted unchecked %% core/Conversion.cpp %%                 if (!atBackup || !backed_ || *atBackup != *backed_) { %%                 if (false) {
backup deleted without a lease %% core/Conversion.cpp %%             if (!guarded_) { %%             if (false) {
backup deleted under another program's file %% core/Conversion.cpp %%             if (IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {\n                if (!atBackup %%             if (true) {\n                if (!atBackup
birth not compared %% core/include/core/FileSystem.h %%         return volume == other.volume && (!numbered || file == other.file) && born == other.born; %%         return volume == other.volume && (!numbered || file == other.file);
undo raced by a save not put right %% core/Conversion.cpp %%         if (b && !IsNewText(b)) { %%         if (false) {
swap back without looking at the name %% core/Conversion.cpp %%     if (!IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {\n        return;\n    }\n    auto atNew %%     auto atNew
backup not undone %% core/Conversion.cpp %%         Take(Change::Backed); %%         (void)0;
undo replayed in the wrong order %% core/Conversion.cpp %%             Undo(journal_.back()); %%             Undo(journal_.front());
undone aside not cleared %% core/Conversion.cpp %%         if (undo) {\n            files_->Remove(aside_); %%         if (false) {\n            files_->Remove(aside_);
interrupted conversion not finished %% core/Conversion.cpp %%         if (finish) {\n            leftover = FileHandle(); %%         if (false) {\n            leftover = FileHandle();
appended leftover new text cleared %% core/Conversion.cpp %%         if (ConvertedOf(*files_, path_, new_, Relation::Longer)) { %%         if (false) {
later file taken for the source %% core/Conversion.cpp %%                                         ? there->born > sourceState_.born %%                                         ? there->born < sourceState_.born
free name not given the source back %% core/Conversion.cpp %%     if (!files.StateAt(path_, Links::DoNotFollow) && files.StateAt(aside_, Links::DoNotFollow)) { %%     if (false) {
spare name of the file left as a leftover new text %% core/Conversion.cpp %%         if (IsSource(there)) {\n            files_->Remove(new_);\n            return;\n        }\n        FileHandle leftover = files_->OpenLocked(new_); %%         FileHandle leftover = files_->OpenLocked(new_);
vanished leftover taken for a failure %% core/Conversion.cpp %%     } catch (const IoError& e) {\n        if (e.code() != kFileNotFound) {\n            throw;\n        }\n    }\n}\n\n// The name aside %%     } catch (const IoError& e) {\n        throw;\n    }\n}\n\n// The name aside
new text not locked to the end %% core/Conversion.cpp %%         newLock_ = files.HoldLock(new_); %%         (void)0;
the moved aside not put back whatever it is %% core/Conversion.cpp %%             if (!files_->StateAt(path_, Links::DoNotFollow) &&\n                files_->StateAt(aside_, Links::DoNotFollow)) { %%             if (!files_->StateAt(path_, Links::DoNotFollow) &&\n                IsSource(files_->StateAt(aside_, Links::DoNotFollow))) {
EOF
)

filter='ConversionTest.*:SurvivalTest.*:VirtualFolderTest.*:AttributesTest.*'
run_as=()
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
    local n=$1 copy=$work/slot$1
    mkdir -p "$copy/src"
    (cd "$top" && tar --exclude='./build*' --exclude='./.git' -cf - .) | tar -xf - -C "$copy/src"
    # The tree as it was copied, for putting each mutated file back.
    rm -rf "$copy/pristine" && cp -r "$copy/src" "$copy/pristine"
    cmake -S "$copy/src" -B "$copy/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_UI=OFF \
        -DZORVANE_BENCH=OFF >"$copy/cmake.log" 2>&1
    local i=0
    while IFS=$'\t' read -r name file before after; do
        i=$((i + 1))
        [ $(((i - 1) % jobs)) -eq "$n" ] || continue
        if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
            continue
        fi
        local outcome
        if ! apply "$copy/src" "$file" "$before" "$after"; then
            outcome="not applied"
        elif ! cmake --build "$copy/build" -j 2 --target core_tests >"$copy/build-$i.log" 2>&1; then
            outcome="build failed"
        else
            chmod -R a+rwX "$copy/build"
            if timeout 1200 "${run_as[@]}" "$copy/build/tests/core/core_tests" \
                --gtest_filter="$filter" --gtest_fail_fast >"$copy/test-$i.log" 2>&1; then
                outcome="SURVIVED"
            else
                outcome="killed by $(grep -a -m1 '^\[  FAILED  \]' "$copy/test-$i.log" |
                    sed 's/^\[  FAILED  \] //; s/ (.*//')"
            fi
        fi
        cp "$copy/pristine/$file" "$copy/src/$file"
        printf '%-60s %s\n' "$name" "$outcome"
    done < <(printf '%s\n' "$mutants" | sed 's/ %% /\t/g')
}

wanted=("$@")
for ((n = 0; n < jobs; n++)); do
    slot "$n" >"$work/result-$n.txt" &
done
wait
cat "$work"/result-*.txt
