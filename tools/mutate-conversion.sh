#!/usr/bin/env bash
# One-line mutants of the core's checks and steps (the conversion, the file layer, the access
# checks, the detection, the Windows layer's rules, the end mark and the backup's name), each built
# and run against core_tests. A mutant the tests let live is a missing test, or a check or step
# that does nothing; one that changes nothing a test could see is listed below as equivalent,
# with why. The run fails when any other survives, or a mutant no longer matches its text.
#   tools/mutate-conversion.sh [work folder] [mutant name ...]
# MUTATE_JOBS (default 3) mutants are built and run side by side, each slot in a copy of its own
# that is built once, checked to pass unmutated, and then only rebuilt for the changed file. As
# root, the tests run as the unprivileged user zorvane-test, as tools/test.sh runs them. The
# real-volume tests run where ZORVANE_FAT_FOLDER and ZORVANE_EXFAT_FOLDER name folders on those
# volumes (tools/test.sh shows how to mount them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-$top/build-mutants}
shift || true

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
no lease check after letting writers in %% core/Conversion.cpp %%         if (InterruptWatch::LeaseBroken() ||\n            !Unchanged( %%         if (\n            !Unchanged(
the bytes not read before the conversion is for good %% core/Conversion.cpp %%                        guarded_ ? std::filesystem::path() : aside_)) { %%                        std::filesystem::path())) {
the bytes not read at the last look %% core/Conversion.cpp %%     return Unchanged(files_->StateOf(input_->handle()), backup_); %%     return Unchanged(files_->StateOf(input_->handle()), {});
size not compared %% core/Conversion.cpp %%     if (now.size != sourceState_.size) {\n        return false; %%     if (false) {\n        return false;
write time not compared %% core/Conversion.cpp %%     if (!renamedPlainly_ && now.modified == sourceState_.modified) { %%     if (true) {
new text discarded unchecked %% core/Conversion.cpp %%     if (IsNewText(files_->StateAt(path_, Links::DoNotFollow)) || Holds(new_, writtenSum_)) { %%     if (true) {
backup deleted unchecked %% core/Conversion.cpp %%         if (!atBackup || !backed_ || *atBackup != *backed_) { %%         if (false) {
backup deleted without a lease %% core/Conversion.cpp %%     if (!guarded_) {\n        throw IoError(kBackupKept %%     if (false) {\n        throw IoError(kBackupKept
backup deleted under another program's file %% core/Conversion.cpp %%     if (IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {\n        if (!atBackup %%     if (true) {\n        if (!atBackup
birth not compared %% core/include/core/FileSystem.h %%                born == other.born; %%                true;
undo raced by a save not put right %% core/Conversion.cpp %%         if (b && !IsNewText(b)) { %%         if (false) {
swap back without looking at the name %% core/Conversion.cpp %%     if (!IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {\n        return;\n    }\n    auto atNew %%     auto atNew
backup not undone %% core/Conversion.cpp %%     Take(Change::Backed); %%     (void)0;
undo replayed in the wrong order %% core/Conversion.cpp %%             Undo(journal_.back()); %%             Undo(journal_.front());
new text not locked to the end %% core/Conversion.cpp %%         newLock_ = files.HoldLock(new_); %%         (void)0;
the moved aside not put back whatever it is %% core/Conversion.cpp %%             if (!files_->StateAt(path_, Links::DoNotFollow) &&\n                files_->StateAt(aside_, Links::DoNotFollow)) { %%             if (!files_->StateAt(path_, Links::DoNotFollow) &&\n                IsSource(files_->StateAt(aside_, Links::DoNotFollow))) {
free name not given the source back %% core/Leftovers.cpp %%         if ((!file || (file->regular && file->size == 0)) && aside && aside->regular && %%         if (false &&
a second name of the file taken for a leftover to keep %% core/Leftovers.cpp %%             if ((named && named->links > 1 && state->SameFileAs(*named)) || held == Held::Empty) { %%             if (held == Held::Empty) {
an empty leftover kept %% core/Leftovers.cpp %%             if ((named && named->links > 1 && state->SameFileAs(*named)) || held == Held::Empty) { %%             if (named && named->links > 1 && state->SameFileAs(*named)) {
appended leftover new text cleared %% core/Leftovers.cpp %%             if (fresh && (r == Relation::Same || r == Relation::Shorter)) { %%             if (fresh && r != Relation::Differs) {
another user's leftover taken as the user's %% core/Leftovers.cpp %%             if (held == Held::NotAFile || held == Held::Foreign) { %%             if (held == Held::NotAFile) {
a leftover older backup not named %% core/Leftovers.cpp %%         if (files_.StateAt(n_.prior, Links::DoNotFollow)) {\n            Refuse(n_.prior, holds::kOlderBackup); %%         if (false) {\n            Refuse(n_.prior, holds::kOlderBackup);
no mark announced without a lease %% core/Conversion.cpp %%     if (!guarded_) {\n        steps.push_back("mark"); %%     if (false) {\n        steps.push_back("mark");
the backup not marked on recovery %% core/Leftovers.cpp %%         if (mark && sourceKept) { %%         if (false) {
a backup written into since the kill finished on recovery %% core/Leftovers.cpp %%         if (mark && aside != Held::Source && (backup == Held::Other || backup == Held::Empty)) { %%         if (false) {
bytes after the end mark go with the backup %% core/Conversion.cpp %%     if (afterEndMark_ != 0) { %%     if (false) {
a padding taken for text after the mark %% core/include/core/TextFile.h %%                 text = marked && rest.find_first_not_of(kMark, at + 1) != std::string_view::npos; %%                 text = marked;
text after a padding in a later block unseen %% core/include/core/TextFile.h %%             } else if (!text) { %%             } else if (false) {
the mark counted among the bytes after it %% core/include/core/TextFile.h %%         return text ? offset_ + len_ - mark - 1 : 0; %%         return text ? offset_ + len_ - mark : 0;
a hidden name's dot taken for an extension %% core/TextFile.cpp %% dot != std::basic_string_view<Char>::npos && dot > name && !dots %% dot != std::basic_string_view<Char>::npos && dot >= name && !dots
a missing folder told as a missing file %% core/FileSystemPosix.cpp %%             return folderThere ? kFileNotFound : 3; %%             return kFileNotFound;
a pipe or a folder opened as a text %% core/FileSystemPosix.cpp %%         if (!S_ISREG(st.st_mode)) {\n            throw IoError( %%         if (false) {\n            throw IoError(
the new text made over a file there %% core/FileSystemPosix.cpp %%             ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR); %%             ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
the new text left when its rights cannot go with it %% core/FileSystemPosix.cpp %%             ::unlink(path.c_str());\n            throw; %%             throw;
a folder taken for a file %% core/FileSystemPosix.cpp %%              .regular = S_ISREG(sx.stx_mode), %%              .regular = true,
no birth kept %% core/FileSystemPosix.cpp %%     state.born = (sx.stx_mask & STATX_BTIME) ? Nanoseconds(sx.stx_btime) : 0; %%     state.born = 0;
the change time kept where renames move it %% core/FileSystemPosix.cpp %%         if (ask(volume) && !KindOf(volume).keepsChangeTime) { %%         if (false) {
the volume's owners not taken as they come %% core/FileSystemPosix.cpp %%     return ::statfs(folder.c_str(), &volume) == 0 && KindOf(volume).ownsFiles; %%     return false;
a folder measured %% core/FileSystemPosix.cpp %%         if (S_ISDIR(st.st_mode)) {\n            Fail(EISDIR, path); %%         if (false) {\n            Fail(EISDIR, path);
a file the user may not write measured %% core/FileSystemPosix.cpp %%         if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) { %%         if (false) {
a file held open for writing not refused %% core/FileSystemPosix.cpp %%         if (errno == EAGAIN || errno == EBUSY) {\n            throw IoError(kSharingViolation); %%         if (false) {\n            throw IoError(kSharingViolation);
a second conversion not told busy %% core/FileSystemPosix.cpp %%         if (errno == EWOULDBLOCK) { %%         if (false) {
a link at a leftover name followed %% core/FileSystemPosix.cpp %%         const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); %%         const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
a volume without links taken for a failure %% core/FileSystemPosix.cpp %%         if (Unsupported(errno) || errno == EMLINK) { %%         if (errno == EMLINK) {
the second name of a failed exchange left %% core/FileSystemPosix.cpp %%         ::unlink(aside.c_str());\n        if (Unsupported(error)) { %%         if (Unsupported(error)) {
a volume without an exchange taken for a failure %% core/FileSystemPosix.cpp %%         if (Unsupported(error)) {\n            return false;\n        }\n        Fail(error, name); %%         Fail(error, name);
other rename failures take the plain rename %% core/FileSystemPosix.cpp %%     if (error != EINVAL && error != ENOSYS && error != EPERM && error != ENOTSUP) {\n        Fail(error, to); %%     if (false) {\n        Fail(error, to);
a file made on the claimed name replaced %% core/FileSystemPosix.cpp %%     if (!stillEmpty()) {\n        Fail(EEXIST, to); %%     if (false) {\n        Fail(EEXIST, to);
a save over the claimed name taken for the placeholder %% core/FileSystemPosix.cpp %%                named.st_ino == held.st_ino; %%                true;
bytes written into the claimed name lost %% core/FileSystemPosix.cpp %%     if (::fstat(placeholder.native(), &st) != 0 || st.st_size != 0) { %%     if (false) {
bytes a full disk kept from the copy not copied after the undo %% core/Conversion.cpp %%         journal_.pop_back();\n    }\n    KeepHeldWrites(); %%         journal_.pop_back();\n    }
the deleted new text's room held past the undo %% core/Conversion.cpp %%         newLock_ = FileHandle();\n        return; %%         return;
a writer's fresh file at the name taken for a placeholder %% core/Leftovers.cpp %%         if (written || files_.StateOf(empty).size != 0) { %%         if (false) {
an immutable folder let through %% core/AccessKept.cpp %%     if (o->folderFixed) { %%     if (false) {
an append-only folder let through %% core/AccessKept.cpp %%     if (o->folderAppendOnly) { %%     if (false) {
a fixed file let through %% core/AccessKept.cpp %%     if (o->fileFixed) { %%     if (false) {
the user's own file refused in a sticky folder %% core/AccessKept.cpp %%     if (o->folderSticky && !o->privileged && o->owner != o->user && o->folderOwner != o->user) { %%     if (o->folderSticky && !o->privileged && o->folderOwner != o->user) {
another's file let through in another's sticky folder %% core/AccessKept.cpp %%     if (o->folderSticky && !o->privileged && o->owner != o->user && o->folderOwner != o->user) { %%     if (o->folderSticky && !o->privileged && o->owner != o->user && false) {
another's file refused in the user's own sticky folder %% core/AccessKept.cpp %%     if (o->folderSticky && !o->privileged && o->owner != o->user && o->folderOwner != o->user) { %%     if (o->folderSticky && !o->privileged && o->owner != o->user) {
root refused in a sticky folder %% core/AccessKept.cpp %%     if (o->folderSticky && !o->privileged && o->owner != o->user && o->folderOwner != o->user) { %%     if (o->folderSticky && o->owner != o->user && o->folderOwner != o->user) {
a volume's own owners refused %% core/AccessKept.cpp %%     if (o->volumeOwns) {\n        return; %%     if (false) {\n        return;
another's file let through %% core/AccessKept.cpp %%     if (o->owner != o->user && !o->privileged) { %%     if (false) {
root refused another's file %% core/AccessKept.cpp %%     if (o->owner != o->user && !o->privileged) { %%     if (o->owner != o->user) {
a group the folder does not give taken as given %% core/AccessKept.cpp %%         o->privileged || o->inGroup || (o->folderGivesGroup && o->folderGroup == o->group); %%         o->privileged || o->inGroup || o->folderGivesGroup;
a group the user is not in let through %% core/AccessKept.cpp %%         o->privileged || o->inGroup || (o->folderGivesGroup && o->folderGroup == o->group); %%         true;
a folder taken for a data file %% core/WindowsPolicy.cpp %%     if (attributes & kDirectory) { %%     if (false) {
every reparse point taken for a data file %% core/WindowsPolicy.cpp %%     return !(reparseTag & kNameSurrogate) && %%     return true &&
an NFS special file taken for a data file %% core/WindowsPolicy.cpp %%                                            0x80000026, 0x8000001B, 0x80000014}; %%                                            0x80000026, 0x8000001B};
exFAT taken to keep file numbers %% core/WindowsPolicy.cpp %% L"FAT", L"FAT12", L"FAT16", L"FAT32", L"exFAT"} %% L"FAT", L"FAT12", L"FAT16", L"FAT32"}
an unknown volume's promise not taken %% core/WindowsPolicy.cpp %%     return (volumeFlags & kOpenByFileId) != 0; %%     return false;
a read-only file's denial tried again %% core/WindowsPolicy.cpp %% (error == kAccessDenied && !readOnly) %% (error == kAccessDenied)
the last pause not taken %% core/WindowsPolicy.cpp %%     if (!passing || failures < 1 || failures > static_cast<int>(std::size(kPauses))) { %%     if (!passing || failures < 1 || failures >= static_cast<int>(std::size(kPauses))) {
the scan's tail blind to the mark %% core/Detection.cpp %%     return c >= 0x80 || c == kEndOfText; %%     return c >= 0x80;
the portable scan blind to a mark in its last lane %% core/Detection.cpp %%                                                         (c == kMarks) | (d == kMarks)); %%                                                         (c == kMarks));
the vector scan blind to marks in its second half %% core/Detection.cpp %%         const __m256i b = _mm256_or_si256(w, _mm256_cmpeq_epi8(w, marks)); %%         const __m256i b = w;
the vector scan places a byte of its second half in the first %% core/Detection.cpp %%                                                          : 32 + std::countr_zero(high)); %%                                                          : std::countr_zero(high));
a mark before the sample taken for none %% core/Detection.cpp %%             if (static_cast<std::uint8_t>(block[i]) == kEndOfText) {\n                break; %%             if (false) {\n                break;
a mark inside the sample line unseen %% core/Detection.cpp %%  || c == kEndOfText) {\n                lineEnded = true; %% ) {\n                lineEnded = true;
a line surviving both round trips taken for one %% core/Detection.cpp %%     if (!sample || dos == win) { %%     if (!sample || (dos && win)) {
a late writer through the claimed name not waited for %% core/FileSystemPosix.cpp %%     placeholder = WithoutWriters(std::move(placeholder));\n %% 
the wait for a late writer given up at once %% core/FileSystemPosix.cpp %%         if (errno != EAGAIN) {\n            break; %%         if (true) {\n            break;
EOF
)

# Mutants that change nothing a test could see, and why: name %% why
equivalent=$(
    cat <<'EOF'
a mark before the sample taken for none %% a sample that begins at the mark ends there, empty: it survives both round trips, which gives "Fail" as no sample does
no check that the source is unchanged before the swap %% while the name holds the file read, the state under the name, compared on the same line, is that file's own; a file saved over the name differs from it by its identity
no check that the name holds the source before the swap %% a file saved over the name before the swap is what the look right after the swap finds aside, and the undo puts it back: the early look saves a swap and its undo, no byte
no check after the swap %% the swap looks at what left the name itself (after the exchange, or between the two renames), and the change check after the folder sync repeats the rest
no check between the two plain renames %% the look right after the swap sees the same once the second rename is made, and its undo takes both renames back
no lease check after letting writers in %% a writer that broke the lease is seen again when the lease is asked for once more after the backup is placed, or by what it wrote, and the conversion is taken back the same way; one that wrote nothing leaves nothing to lose
swap back without looking at the name %% a file saved over the name comes out of the swap back under the spare name, where the look after it finds it is not the new text and swaps it back in: the early look saves two exchanges
EOF
)

# Every test of the core but those that only root or a set-up writer can run; MUTATE_FILTER
# narrows it, MUTATE_FILES (an extended regular expression) picks the mutants by their file.
filter=${MUTATE_FILTER:-'*:-RealRaceTest.*:AsRootTest.*'}
configure=(-DZORVANE_UI=OFF)
targets=(core_tests)

passes() {
    local build=$1 log=$2
    if ! timeout 1200 "${run_as[@]}" "$build/tests/core/core_tests" --gtest_filter="$filter" \
        --gtest_fail_fast >"$log" 2>&1; then
        grep -a -m1 '^\[  FAILED  \]' "$log" | sed 's/^\[  FAILED  \] //; s/ (.*//'
        return 1
    fi
}

source "$top/tools/mutate-run.sh"
