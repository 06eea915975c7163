#include "testing/FaultyFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

#include "core/IoError.h"

namespace zorvane {

const char* FileOpName(FileOp op) {
    switch (op) {
        case FileOp::Open:
            return "open";
        case FileOp::Create:
            return "create";
        case FileOp::Read:
            return "read";
        case FileOp::Write:
            return "write";
        case FileOp::Sync:
            return "sync";
        case FileOp::Close:
            return "close";
        case FileOp::Rename:
            return "rename";
        case FileOp::Remove:
            return "remove";
        case FileOp::SyncFolder:
            return "sync folder";
        case FileOp::State:
            return "state";
        case FileOp::Guard:
            return "guard";
        case FileOp::Replace:
            return "replace";
        case FileOp::Swap:
            return "swap";
        case FileOp::Size:
            return "size";
        case FileOp::LetIn:
            return "let writers in";
        case FileOp::Lock:
            return "lock";
        case FileOp::OpenLocked:
            return "open locked";
        case FileOp::StateAt:
            return "state at";
        case FileOp::Links:
            return "resolve links";
        case FileOp::Ownership:
            return "ownership";
        case FileOp::HoldLock:
            return "hold lock";
        case FileOp::Mark:
            return "mark";
        case FileOp::MarkOf:
            return "read mark";
    }
    return "?";
}

void FaultyFileSystem::Fail(const InjectedFault& fault) {
    Clear();
    failing_ = true;
    fault_ = fault;
}

void FaultyFileSystem::Die(FileOp op, int nth, bool afterTheCall) {
    Clear();
    dying_ = true;
    deathOp_ = op;
    deathNth_ = nth;
    deathAfter_ = afterTheCall;
}

void FaultyFileSystem::ShortenReads(ReadSize size, std::string description) {
    readSize_ = std::move(size);
    readDescription_ = std::move(description);
}

void FaultyFileSystem::ActBefore(int nthCall, std::function<void()> racer) {
    racerAt_ = nthCall;
    racer_ = std::move(racer);
}

void FaultyFileSystem::ActInside(FileOp op, int nth, std::function<void()> racer) {
    insideOp_ = op;
    insideNth_ = nth;
    insideRacer_ = std::move(racer);
}

void FaultyFileSystem::Clear() {
    failing_ = false;
    dying_ = false;
    racer_ = nullptr;
    insideRacer_ = nullptr;
    deathAtCall_ = 0;
    faultHits_ = 0;
    total_ = 0;
    std::fill(calls_.begin(), calls_.end(), 0);
}

int FaultyFileSystem::Before(FileOp op, const std::filesystem::path* removed) {
    if (++total_ == racerAt_ && racer_) {
        std::exchange(racer_, nullptr)();
    }
    if (total_ == deathAtCall_) {
        std::_Exit(kDied);
    }
    const int n = ++calls_[static_cast<std::size_t>(op)];
    if (dying_ && !deathAfter_ && deathOp_ == op && deathNth_ == n) {
        std::_Exit(kDied);  // no unwinding, no destructors: as a kill would leave it
    }
    const bool counts = fault_.removed.empty() || (removed && *removed == fault_.removed);
    if (failing_ && fault_.op == op && counts && ++faultHits_ == fault_.nth) {
        failing_ = false;
        return fault_.osError;
    }
    return 0;
}

void FaultyFileSystem::After(FileOp op) {
    if (insideRacer_ && insideOp_ == op && insideNth_ == Calls(op)) {
        std::exchange(insideRacer_, nullptr)();
    }
    if (dying_ && deathAfter_ && deathOp_ == op && deathNth_ == Calls(op)) {
        std::_Exit(kDied);
    }
}

FileHandle FaultyFileSystem::OpenForInput(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::Open)) {
        throw SystemError(error, path);
    }
    FileHandle file = inner_.OpenForInput(path);
    After(FileOp::Open);
    return file;
}

FileHandle FaultyFileSystem::CreateForOutput(const std::filesystem::path& path,
                                             const FileHandle& model, Removal removal) {
    if (const int error = Before(FileOp::Create)) {
        throw SystemError(error, path);
    }
    FileHandle file = inner_.CreateForOutput(path, model, removal);
    After(FileOp::Create);
    return file;
}

std::size_t FaultyFileSystem::Read(FileHandle& file, char* buffer, std::size_t n) {
    if (const int error = Before(FileOp::Read)) {
        throw SystemError(error);
    }
    const std::size_t asked = readSize_ && n > 0 ? std::clamp<std::size_t>(readSize_(n), 1, n) : n;
    const std::size_t got = inner_.Read(file, buffer, asked);
    After(FileOp::Read);
    return got;
}

void FaultyFileSystem::Write(FileHandle& file, const char* data, std::size_t n) {
    if (const int error = Before(FileOp::Write)) {
        throw SystemError(error);
    }
    inner_.Write(file, data, n);
    After(FileOp::Write);
}

void FaultyFileSystem::Sync(FileHandle& file) {
    if (const int error = Before(FileOp::Sync)) {
        throw SystemError(error);
    }
    inner_.Sync(file);
    After(FileOp::Sync);
}

void FaultyFileSystem::Close(FileHandle& file) {
    // A failing close still releases the handle, as the system's does.
    if (const int error = Before(FileOp::Close)) {
        FileHandle released = std::move(file);
        throw SystemError(error);
    }
    inner_.Close(file);
    After(FileOp::Close);
}

void FaultyFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                              const std::filesystem::path& spill) {
    if (const int error = Before(FileOp::Rename)) {
        throw SystemError(error, to);
    }
    inner_.Rename(from, to, spill);
    After(FileOp::Rename);
}

void FaultyFileSystem::Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int error = Before(FileOp::Replace)) {
        throw SystemError(error, to);
    }
    inner_.Replace(from, to);
    After(FileOp::Replace);
}

bool FaultyFileSystem::SwapIn(const std::filesystem::path& name,
                              const std::filesystem::path& replacement,
                              const std::filesystem::path& aside) {
    if (const int error = Before(FileOp::Swap)) {
        throw SystemError(error, name);
    }
    const bool swapped = !withholdSwap_ && inner_.SwapIn(name, replacement, aside);
    After(FileOp::Swap);
    return swapped;
}

void FaultyFileSystem::Remove(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::Remove, &path)) {
        throw SystemError(error, path);
    }
    inner_.Remove(path);
    After(FileOp::Remove);
}

void FaultyFileSystem::SyncFolder(const std::filesystem::path& folder) {
    if (const int error = Before(FileOp::SyncFolder)) {
        throw SystemError(error, folder);
    }
    inner_.SyncFolder(folder);
    After(FileOp::SyncFolder);
}

FileState FaultyFileSystem::StateOf(const FileHandle& file) {
    if (const int error = Before(FileOp::State)) {
        throw SystemError(error);
    }
    const FileState state = inner_.StateOf(file);
    After(FileOp::State);
    return state;
}

std::optional<FileState> FaultyFileSystem::StateAt(const std::filesystem::path& path, Links links) {
    Before(FileOp::StateAt);
    auto state = inner_.StateAt(path, links);
    After(FileOp::StateAt);
    return state;
}

std::int64_t FaultyFileSystem::SizeOf(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::Size)) {
        throw SystemError(error, path);
    }
    const std::int64_t size = inner_.SizeOf(path);
    After(FileOp::Size);
    return size;
}

std::optional<Ownership> FaultyFileSystem::OwnershipOf(const std::filesystem::path& path) {
    Before(FileOp::Ownership);
    auto ownership = inner_.OwnershipOf(path);
    After(FileOp::Ownership);
    return ownership;
}

std::filesystem::path FaultyFileSystem::ResolveLinks(const std::filesystem::path& path) {
    Before(FileOp::Links);
    auto resolved = inner_.ResolveLinks(path);
    After(FileOp::Links);
    return resolved;
}

void FaultyFileSystem::LetWritersIn(FileHandle& input) {
    if (const int error = Before(FileOp::LetIn)) {
        throw SystemError(error);
    }
    if (!withholdGuard_) {
        inner_.LetWritersIn(input);
    }
    After(FileOp::LetIn);
}

void FaultyFileSystem::Lock(FileHandle& file) {
    if (const int error = Before(FileOp::Lock)) {
        throw SystemError(error);
    }
    inner_.Lock(file);
    After(FileOp::Lock);
}

FileHandle FaultyFileSystem::OpenLocked(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::OpenLocked)) {
        throw SystemError(error, path);
    }
    FileHandle file = inner_.OpenLocked(path);
    After(FileOp::OpenLocked);
    return file;
}

bool FaultyFileSystem::GuardAgainstWriters(FileHandle& input) {
    if (const int error = Before(FileOp::Guard)) {
        throw SystemError(error);
    }
    const bool guarded = !withholdGuard_ && inner_.GuardAgainstWriters(input);
    After(FileOp::Guard);
    return guarded;
}

FileHandle FaultyFileSystem::HoldLock(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::HoldLock)) {
        throw SystemError(error, path);
    }
    FileHandle file = inner_.HoldLock(path);
    After(FileOp::HoldLock);
    return file;
}

bool FaultyFileSystem::Mark(const std::filesystem::path& path, std::uint64_t sum) {
    if (Before(FileOp::Mark)) {
        return false;
    }
    const bool marked = inner_.Mark(path, sum);
    After(FileOp::Mark);
    return marked;
}

std::optional<std::uint64_t> FaultyFileSystem::MarkOf(const std::filesystem::path& path) {
    if (const int error = Before(FileOp::MarkOf)) {
        throw SystemError(error, path);
    }
    auto mark = inner_.MarkOf(path);
    After(FileOp::MarkOf);
    return mark;
}

FaultyFileSystem::ReadSize ReadsOf(std::vector<std::size_t> sizes) {
    return [sizes = std::move(sizes), next = std::size_t{0}](std::size_t) mutable {
        return sizes[next++ % sizes.size()];
    };
}

FaultyFileSystem::ReadSize RandomReads(std::uint32_t seed, std::size_t most) {
    return [random = std::mt19937(seed), most](std::size_t n) mutable {
        return std::uniform_int_distribution<std::size_t>(1, std::min(n, most))(random);
    };
}

FaultyFileSystem& SharedFaultyFileSystem() {
    static FaultyFileSystem* const shared = [] {
        static FaultyFileSystem fake;
        const char* setting = std::getenv("ZORVANE_SHORT_READS");
        const std::string_view reads = setting ? setting : "";
        if (reads == "pattern") {
            // One byte, odd sizes around the buffer's alignment, a block less one: every way a
            // block boundary can fall.
            fake.ShortenReads(ReadsOf({1, 7, 4096, 1, 65535, 3, 262143, 2, 100000}), "pattern");
        } else if (reads.substr(0, 6) == "random") {
            const std::uint32_t seed =
                reads.size() > 7
                    ? static_cast<std::uint32_t>(std::strtoul(setting + 7, nullptr, 10))
                    : std::random_device{}();
            fake.ShortenReads(RandomReads(seed, 300000), "random, seed " + std::to_string(seed));
        }
        if (!reads.empty()) {
            std::fprintf(stderr,
                         "short reads: %s (ZORVANE_SHORT_READS=random:<seed> repeats one)\n",
                         fake.ReadPattern().c_str());
        }
        return &fake;
    }();
    return *shared;
}

void InjectFault(const InjectedFault& fault) {
    SharedFaultyFileSystem().Fail(fault);
}

void ClearFault() {
    SharedFaultyFileSystem().Clear();
}

}  // namespace zorvane
