// The conversion as it fails in life: killed at any point, asked to end, raced by other writers,
// on volumes that cannot refuse to replace. POSIX only: the faults are the system's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Fixture.h"
#include "core/Checksum.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
const Names kBoth{"notes.bak", "notes.txt"};
constexpr std::size_t kB = kBufferSize;

std::string Recoded(std::string bytes) {
    RecodeString(DosToWin, bytes);
    return bytes;
}

// Runs fn in a child process; its wait status.
template <class Fn>
int InChild(Fn&& fn) {
    const pid_t child = ::fork();
    if (child == 0) {
        fn();
        ::_exit(0);
    }
    int status = -1;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return status;
}

using test::ErrorCode;

void Convert(const fs::path& path, FileSystem& files, bool keep,
             void (*step)(std::size_t) = nullptr) {
    ConversionFiles conversion = OpenConversion(path, files);
    std::size_t done = 0;
    RecodeFile(conversion, DosToWin, [&](std::size_t n = 1) {
        done += n;
        if (step)
            step(done);
    });
    CloseConversion(conversion, keep);
}

class SurvivalTest : public ::testing::Test {
protected:
    // After a killed run: the source whole under the name or aside, the older backup whole under
    // its name or aside until the new text has the name, nothing else but the conversion's own
    // names; and a retry that reads the run's record and finishes it (said, the source the
    // backup) or undoes it and converts, leaving nothing but the file and its backup.
    void ExpectWholeAndRetry(const std::string& what) {
        SCOPED_TRACE(what);
        for (const std::string& name : folder.Names())
            EXPECT_TRUE(name == "notes.txt" || name == "notes.bak" ||
                        name.rfind(".zorvane-notes.txt.", 0) == 0)
                << name;
        const std::string named = fs::exists(source) ? test::ReadFile(source) : "";
        ASSERT_TRUE(named == text || named == converted ||
                    (named.empty() && test::ReadFile(aside) == text))
            << "a partial text under the name: " << named.size();
        if (named != converted) {
            EXPECT_TRUE(test::ReadFile(fs::exists(backup) ? backup : prior) == "older backup");
        }
        std::string message;
        const int code = ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message);
        if (code == kEarlierFinished) {
            // Past its swap: finished, not converted again; the message names the backup.
            EXPECT_EQ(named, converted);
            EXPECT_EQ(test::ReadFile(source), converted);
            if (fs::exists(backup)) {
                EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
                EXPECT_EQ(test::ReadFile(backup), text);
            }
        } else {
            ASSERT_EQ(code, 0) << message;
            const std::string was = named.empty() ? text : named;
            EXPECT_EQ(test::ReadFile(source), Recoded(was));
            EXPECT_EQ(test::ReadFile(backup), was);
        }
        EXPECT_TRUE(folder.Names() == kBoth || folder.Names() == Names{"notes.txt"})
            << ::testing::PrintToString(folder.Names());
    }

    // The older backup as a conversion leaves it: renamed after it was last written.
    void Reset() {
        for (const auto& entry : fs::directory_iterator(folder.path()))
            fs::remove(entry.path());
        test::WriteFile(source, text);
        test::WriteFile(backup, "older backup");
        fs::last_write_time(backup, fs::last_write_time(backup) - std::chrono::seconds(10));
    }

    test::TempFolder folder;
    fs::path source = folder / "notes.txt";
    fs::path backup = folder / "notes.bak";
    fs::path aside = folder / ".zorvane-notes.txt.old";
    fs::path prior = folder / ".zorvane-notes.txt.prior";
    std::string text = test::NoiseText(3 * kB + 1000, 9);
    std::string converted = Recoded(text);
};

// The process dies without unwinding right before or after each call of the file layer in turn:
// during the copy, around each rename, after the last.
TEST_F(SurvivalTest, DyingAtAnyCallLeavesAWholeTextAndTheRetryKeepsIt) {
    const FileOp ops[] = {FileOp::Open,   FileOp::Guard,  FileOp::State,     FileOp::Create,
                          FileOp::Read,   FileOp::Write,  FileOp::Sync,      FileOp::Close,
                          FileOp::Remove, FileOp::Rename, FileOp::SyncFolder};
    for (bool keep : {false, true}) {
        for (FileOp op : ops) {
            // How often an undisturbed run makes the call: volumes that read files back to tell
            // them apart (no change time, renames that move the write time) make more.
            int calls = 0;
            {
                Reset();
                FaultyFileSystem files;
                Convert(source, files, keep);
                calls = files.Calls(op);
            }
            for (bool after : {false, true}) {
                for (int nth = 1;; ++nth) {
                    ASSERT_LE(nth, calls + 1) << FileOpName(op);
                    Reset();
                    const int status = InChild([&] {
                        FaultyFileSystem files;
                        files.Die(op, nth, after);
                        Convert(source, files, keep);
                    });
                    ASSERT_TRUE(WIFEXITED(status));
                    const std::string what = std::string(after ? "after " : "before ") +
                                             FileOpName(op) + " " + std::to_string(nth) +
                                             (keep ? ", keep" : ", delete");
                    ExpectWholeAndRetry(what);
                    if (WEXITSTATUS(status) == 0)
                        break;  // no such call: the run got through
                    ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied) << what;
                }
            }
        }
    }
}

TEST_F(SurvivalTest, KilledDuringTheCopyLeavesTheSourceAndTheRetryKeepsIt) {
    for (std::size_t block : {1, 2, 3}) {
        Reset();
        static std::size_t killAt;
        killAt = block * kB;
        const int status = InChild([&] {
            Convert(source, SystemFileSystem(), false, [](std::size_t done) {
                if (done >= killAt)
                    ::kill(::getpid(), SIGKILL);
            });
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(test::ReadFile(source), text);
        ExpectWholeAndRetry("killed after block " + std::to_string(block));
    }
}

// The program is asked to end mid-copy, by each of the signals a desktop sends: it ends by that
// signal, as it would have, but only after putting everything back.
TEST_F(SurvivalTest, AnEndSignalDuringTheCopyEndsTheProgramWithTheSourceBack) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal));
        Reset();
        static int sent;
        sent = signal;
        const int status = InChild([&] {
            const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
            ::setrlimit(RLIMIT_CORE, &noCore);
            // As a program started from a desktop has it, not as nohup or a background job do.
            ::signal(sent, SIG_DFL);
            Convert(source, SystemFileSystem(), false, [](std::size_t done) {
                if (done >= kB)
                    ::raise(sent);
            });
            ::_exit(3);  // the conversion went on to the end
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(test::ReadFile(source), text);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// A lease broken mid-copy stops the copy at the next block, not only at the close: a writer that
// waits for the lease waits no longer than one block.
TEST_F(SurvivalTest, ABrokenLeaseStopsTheCopyAtTheNextBlock) {
    Reset();
    ConversionFiles conversion = OpenConversion(source, SystemFileSystem());
    std::size_t steps = 0;
    std::string message;
    const int code = ErrorCode(
        [&] {
            RecodeFile(conversion, DosToWin, [&](std::size_t n = 1) {
                if (steps == 0)
                    ::raise(SIGIO);  // what the kernel sends the lease holder
                steps += n;
            });
        },
        &message);
    EXPECT_EQ(code, kSourceChanged) << message;
    EXPECT_LE(steps, kB);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(folder.Names(), kBoth);
}

TEST_F(SurvivalTest, TheProgramsOwnSignalHandlingComesBackAfterAConversion) {
    struct sigaction mine {};
    mine.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &mine, &saved), 0);
    Reset();
    // An ignored signal stays ignored while converting, and stops nothing.
    Convert(source, SystemFileSystem(), false, [](std::size_t done) {
        if (done >= kB)
            ::raise(SIGHUP);
    });
    EXPECT_EQ(test::ReadFile(source), converted);
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGIO, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGHUP, &saved, nullptr);
}

bool LeasesWork(const fs::path& probe) {
    test::WriteFile(probe, "probe");
    const int fd = ::open(probe.c_str(), O_RDONLY);
    const bool works = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    ::close(fd);
    fs::remove(probe);
    return works;
}

TEST_F(SurvivalTest, AFileOpenForWritingIsRefusedAsASharingViolation) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    Reset();
    const int writer = ::open(source.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), false); }, &message), 32);
    EXPECT_EQ(message, "I/O error 32");
    ::close(writer);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(folder.Names(), kBoth);
}

// Another program opens the source for writing mid-copy: the lease breaks, the conversion rolls
// back and lets go, and the writer's bytes land in the user's file.
TEST_F(SurvivalTest, AWriterOpeningTheSourceMidCopyRollsBack) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    Reset();
    static pid_t writer;
    static const fs::path* target;
    target = &source;
    writer = -1;
    std::string message;
    const int code = ErrorCode(
        [&] {
            Convert(source, SystemFileSystem(), false, [](std::size_t done) {
                if (done < kB || writer != -1)
                    return;
                writer = ::fork();
                if (writer == 0) {
                    // A program of its own, so that it holds none of the converter's files; its
                    // open blocks until the lease holder lets go.
                    ::execl("/bin/sh", "sh", "-c", "printf appended >> \"$0\"", target->c_str(),
                            static_cast<char*>(nullptr));
                    ::_exit(127);
                }
                // Time for the writer's open to reach the kernel and break the lease.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        },
        &message);
    ASSERT_GT(writer, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(code, kSourceChanged);
    EXPECT_EQ(message, IoErrorMessage(kSourceChanged));
    EXPECT_EQ(test::ReadFile(source), text + "appended");
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(folder.Names(), kBoth);
}

// A second copy of the program chooses the file mid-conversion and measures its size: that must
// not open it for writing, which would break the lease and cancel the conversion.
TEST_F(SurvivalTest, ChoosingTheFileLeavesARunningConversionAlone) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    Reset();
    ConversionFiles conversion = OpenConversion(source, SystemFileSystem());
    RecodeFile(conversion, DosToWin, [] {});
    const pid_t chooser = ::fork();
    if (chooser == 0) {
        const bool sized =
            FileSize(SystemFileSystem(), source) == static_cast<std::int64_t>(text.size());
        ::_exit(sized ? 0 : 1);
    }
    // An open for writing would wait for the lease (the system's lease-break time): the second
    // copy is given a while, and is let go by the close below if it is still waiting.
    int status = -1;
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = ::waitpid(chooser, &status, WNOHANG);
    }
    EXPECT_EQ(done, chooser) << "measuring the size waited for the conversion's lease";
    EXPECT_EQ(ErrorCode([&] { CloseConversion(conversion, true); }), 0);
    if (done == 0) {
        ASSERT_EQ(::waitpid(chooser, &status, 0), chooser);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::ReadFile(source), converted);
    EXPECT_EQ(test::ReadFile(backup), text);
}

// Where no lease can be had (not the owner, a network file system), the source's size, time and
// identity are compared before anything is renamed.
TEST_F(SurvivalTest, WithoutALeaseAChangedSourceIsNoticedAndRolledBack) {
    struct ChangeCase {
        const char* name;
        void (*change)(const fs::path& source);
        std::string (*expected)(const std::string& text);
    };
    const ChangeCase cases[] = {
        {"appended to",
         [](const fs::path& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         },
         [](const std::string& t) { return t + "more"; }},
        {"rewritten in place, same size",
         [](const fs::path& p) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
             ::close(fd);
         },
         [](const std::string& t) { return t.substr(0, 10) + "X" + t.substr(11); }},
        // Only the change time tells this one.
        {"rewritten in place, same size, the write time set back",
         [](const fs::path& p) {
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "Y", 1, 20), 1);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         },
         [](const std::string& t) { return t.substr(0, 20) + "Y" + t.substr(21); }},
        {"replaced by another file",
         [](const fs::path& p) {
             test::WriteFile(p.parent_path() / "other", "another text");
             fs::rename(p.parent_path() / "other", p);
         },
         [](const std::string&) { return std::string("another text"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        FaultyFileSystem files;
        files.WithholdGuard(true);
        ConversionFiles conversion = OpenConversion(source, files);
        RecodeFile(conversion, DosToWin, [] {});
        c.change(source);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { CloseConversion(conversion, false); }, &message), kSourceChanged);
        EXPECT_FALSE(conversion.Converted());
        EXPECT_EQ(test::ReadFile(source), c.expected(text));
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// Another program, started now and waited for later: sh runs the script with the path as $0.
pid_t Spawn(const char* script, const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

std::string ReadIfThere(const fs::path& path) {
    return fs::exists(path) ? test::ReadFile(path) : "<none>";
}

enum class Racer { Writer, Editor, Taker, SecondConversion };

const char* RacerName(Racer racer) {
    switch (racer) {
        case Racer::Writer:
            return "an appending writer";
        case Racer::Editor:
            return "an editor saving over the name";
        case Racer::Taker:
            return "a program taking the name";
        case Racer::SecondConversion:
            return "a second conversion";
    }
    return "?";
}

// Right before each call of the file layer in turn, another program acts: the source, the
// writer's line and the editor's save must each still exist afterwards, and success is never
// reported with any of them lost. On a volume with a swap and on one without.
TEST_F(SurvivalTest, AnotherProgramActingAtAnyCallLosesNobodysBytes) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    const std::string line = "\r\nwriter's line";
    const std::string saved = "editor's save\r\n\x8F\xE0\xA8";
    const std::string twice = [&] {
        std::string bytes = converted;
        RecodeString(DosToWin, bytes);
        return bytes;
    }();
    for (Racer racer : {Racer::Writer, Racer::Editor, Racer::Taker, Racer::SecondConversion}) {
        for (bool swap : {true, false}) {
            // Without an exchange the volume's own swap is two renames as well: that case is
            // the one withheld below.
            if (swap && !test::VolumeHas(test::Feature::Exchange))
                continue;
            for (bool keep : {true, false}) {
                int calls = 0;
                {
                    Reset();
                    FaultyFileSystem files;
                    files.WithholdSwap(!swap);
                    Convert(source, files, keep);
                    calls = files.TotalCalls();
                }
                for (int n = 1; n <= calls + 1; ++n) {
                    SCOPED_TRACE(std::string(RacerName(racer)) + " before call " +
                                 std::to_string(n) + (swap ? "" : ", no swap") +
                                 (keep ? ", keep" : ", delete"));
                    Reset();
                    FaultyFileSystem files;
                    files.WithholdSwap(!swap);
                    pid_t writer = -1;
                    bool took = false;
                    int second = -1;
                    bool acted = false;
                    const auto act = [&] {
                        acted = true;
                        switch (racer) {
                            case Racer::Writer:
                                writer =
                                    Spawn("printf '\\r\\nwriter'\"'\"'s line' >> \"$0\"", source);
                                // Time for its open to reach the kernel, and a lease to break.
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                break;
                            case Racer::Editor:
                                test::WriteFile(folder / "notes.txt~", saved);
                                fs::rename(folder / "notes.txt~", source);
                                break;
                            case Racer::Taker:
                                test::WriteFile(folder / "taker", "taker's file");
                                took = ::renameat2(AT_FDCWD, (folder / "taker").c_str(), AT_FDCWD,
                                                   source.c_str(), RENAME_NOREPLACE) == 0;
                                if (!took)
                                    fs::remove(folder / "taker");
                                break;
                            case Racer::SecondConversion:
                                second =
                                    ErrorCode([&] { Convert(source, SystemFileSystem(), true); });
                                break;
                        }
                    };
                    files.ActBefore(n, act);
                    std::string message;
                    const int code = ErrorCode([&] { Convert(source, files, keep); }, &message);
                    if (!acted)
                        act();  // after the last call
                    if (writer > 0) {
                        int status = -1;
                        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
                        ASSERT_EQ(status, 0);
                    }
                    const std::string now = ReadIfThere(source);
                    const std::string atBackup = ReadIfThere(backup);
                    const std::string atAside = ReadIfThere(aside);
                    if (code == 80) {
                        // The name was free and taken (only without a swap): the source is
                        // aside, and the message says so.
                        EXPECT_FALSE(swap);
                        EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
                        EXPECT_EQ(atAside, text);
                        EXPECT_EQ(atBackup, "older backup");
                    } else {
                        EXPECT_EQ(atAside, "<none>");
                    }
                    switch (racer) {
                        case Racer::Writer:
                            if (code == 0) {
                                EXPECT_EQ(now, converted + line);
                                // Appended before the conversion began, the line is in the source.
                                if (keep) {
                                    EXPECT_TRUE(atBackup == text || atBackup == text + line);
                                }
                            } else if (code == 80) {
                                EXPECT_EQ(now, line);
                            } else {
                                EXPECT_TRUE(code == kSourceChanged || code == 32) << code;
                                EXPECT_EQ(now, text + line);
                                EXPECT_EQ(atBackup, "older backup");
                            }
                            break;
                        case Racer::Editor:
                            if (code == 0 && now != saved) {
                                // Saved before the conversion began: that is what was converted.
                                std::string recoded = saved;
                                RecodeString(DosToWin, recoded);
                                EXPECT_EQ(now, recoded);
                            } else {
                                EXPECT_EQ(now, saved);
                            }
                            if (code == 0 && now == saved && keep) {
                                // Saved over the converted text: the source stays as the backup.
                                EXPECT_EQ(atBackup, text);
                            } else if (code != 0 && code != 80) {
                                EXPECT_EQ(code, kSourceChanged);
                                EXPECT_EQ(atBackup, "older backup");
                            }
                            break;
                        case Racer::Taker:
                            if (took) {
                                EXPECT_EQ(code, 80);
                                EXPECT_EQ(now, "taker's file");
                            } else {
                                EXPECT_EQ(code, 0) << message;
                                EXPECT_EQ(now, converted);
                                if (keep) {
                                    EXPECT_EQ(atBackup, text);
                                }
                            }
                            break;
                        case Racer::SecondConversion:
                            if (second == 0 && code == 0) {
                                // One conversion after the other, as two clicks would make.
                                EXPECT_EQ(now, twice);
                                EXPECT_TRUE(atBackup == converted || atBackup == "<none>");
                            } else if (second == 0) {
                                // The second went first, and the first saw it and stopped.
                                EXPECT_TRUE(code == kSourceChanged || code == kBackupIsSource ||
                                            code == 32)
                                    << code;
                                EXPECT_EQ(now, converted);
                                EXPECT_EQ(atBackup, text);
                            } else {
                                // Refused while the first held the file; or, without a swap,
                                // the name was free for that instant.
                                EXPECT_TRUE(second == 32 || (!swap && second == 2)) << second;
                                EXPECT_EQ(code, 0) << message;
                                EXPECT_EQ(now, converted);
                                if (keep) {
                                    EXPECT_EQ(atBackup, text);
                                }
                            }
                            break;
                    }
                    for (const std::string& name : folder.Names())
                        EXPECT_TRUE(name == "notes.txt" || name == "notes.bak" ||
                                    (code == 80 && name == ".zorvane-notes.txt.old"))
                            << name;
                }
            }
        }
    }
}

// The texts of every regular file in the folder.
std::vector<std::string> Contents(const fs::path& folder) {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            all.push_back(test::ReadFile(entry.path()));
    }
    return all;
}

bool InSomeFile(const fs::path& folder, std::string_view bytes) {
    for (const std::string& text : Contents(folder))
        if (text.find(bytes) != std::string::npos)
            return true;
    return false;
}

bool SomeFileStartsWith(const fs::path& folder, std::string_view bytes) {
    for (const std::string& text : Contents(folder))
        if (text.rfind(bytes, 0) == 0)
            return true;
    return false;
}

// Makes the run undo its swap: a failure once the new text is under the name, or a writer that
// reached the source after the lease went (seen as the lease refused again).
struct Undoing {
    const char* name;
    bool undoes;
    InjectedFault fault;
};
const Undoing kUndoings[] = {
    {"", false, {FileOp::Open, 0, 0}},
    {", undone as letting writers in fails", true, {FileOp::LetIn, 1, EIO}},
    {", undone for a late writer", true, {FileOp::Guard, 2, EBUSY}},
};

bool LongRuns() {
    const char* setting = std::getenv("ZORVANE_LONG");
    return setting && *setting && std::string_view(setting) != "0";
}

// A failure after the swap makes the conversion undo it, and the process dies right before each
// call in turn, those of the undo included. The next conversion must read what is left right from
// the record: never a false 32, never the source in no file; it finishes the run past its swap,
// the older backup set aside included, or undoes it and converts.
TEST_F(SurvivalTest, DyingAtEachUndoStepLeavesAStateTheNextConversionReads) {
    const bool full = LongRuns();
    for (const Undoing& undoing : kUndoings) {
        if (!undoing.undoes)
            continue;
        for (bool swap : {true, false}) {
            for (bool keep : {false, true}) {
                // The default run: the late writer's undo, the backup deleted; ZORVANE_LONG=1
                // runs every case.
                if (!full && (keep || undoing.fault.op == FileOp::LetIn))
                    continue;
                int calls = 0;
                {
                    Reset();
                    FaultyFileSystem files;
                    files.Fail(undoing.fault);
                    files.WithholdSwap(!swap);
                    const int expected =
                        undoing.fault.op == FileOp::LetIn ? kDeviceErrorCode : kSourceChanged;
                    EXPECT_EQ(ErrorCode([&] { Convert(source, files, keep); }), expected);
                    calls = files.TotalCalls();
                    ASSERT_EQ(test::ReadFile(source), text) << undoing.name;
                }
                for (int n = 1; n <= calls; ++n) {
                    const std::string what = std::string("dying before call ") + std::to_string(n) +
                                             undoing.name + (swap ? "" : ", no swap") +
                                             (keep ? ", keep" : ", delete");
                    SCOPED_TRACE(what);
                    Reset();
                    const int status = InChild([&] {
                        FaultyFileSystem files;
                        files.Fail(undoing.fault);
                        files.DieAtCall(n);
                        files.WithholdSwap(!swap);
                        try {
                            Convert(source, files, keep);
                        } catch (const IoError&) {
                        }
                    });
                    ASSERT_TRUE(WIFEXITED(status));
                    ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied);
                    for (const std::string& name : folder.Names())
                        EXPECT_TRUE(
                            name == "notes.txt" || name == "notes.bak" ||
                            name == ".zorvane-notes.txt.old" || name == ".zorvane-notes.txt.new" ||
                            name == ".zorvane-notes.txt.rec" || name == ".zorvane-notes.txt.prior")
                            << name;
                    ASSERT_TRUE(SomeFileStartsWith(folder.path(), text)) << "the source is lost";
                    // Killed between two plain renames, the name is free and the source aside.
                    const std::string named =
                        fs::exists(source) ? test::ReadFile(source) : ReadIfThere(aside);
                    ASSERT_TRUE(named == text || named == converted) << named.size();
                    const std::string atAside = ReadIfThere(aside);
                    std::string message;
                    const int code =
                        ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message);
                    EXPECT_NE(code, 32) << message;
                    if (code == kEarlierFinished) {
                        // Past its swap: finished, the source the backup, the message says so.
                        EXPECT_EQ(named, converted);
                        EXPECT_EQ(test::ReadFile(backup), text);
                        EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
                        EXPECT_EQ(folder.Names(), kBoth);
                        continue;
                    }
                    ASSERT_EQ(code, 0) << message;
                    EXPECT_EQ(test::ReadFile(source), Recoded(named));
                    EXPECT_EQ(test::ReadFile(backup), named);
                    EXPECT_EQ(folder.Names(), kBoth);
                }
            }
        }
    }
}

enum class Meddler { Appender, TwoAppenders, Editor, Recreator, Holder, SecondConversion };

const char* MeddlerName(Meddler meddler) {
    switch (meddler) {
        case Meddler::Appender:
            return "an appender";
        case Meddler::TwoAppenders:
            return "an appender and a second one through the swapped name";
        case Meddler::Editor:
            return "an editor's save";
        case Meddler::Recreator:
            return "a delete and recreate";
        case Meddler::Holder:
            return "a program holding the file open";
        case Meddler::SecondConversion:
            return "a second conversion";
    }
    return "?";
}

// Each racer acts right before each call in turn, of a run that goes through or undoes its swap,
// with and without a lease, keep and delete: whatever a racer wrote is in some file of the folder
// afterwards, the source is where the outcome says, and every file but the file and its backup
// is named in the message.
TEST_F(SurvivalTest, EveryRacerAtEveryCallAndEveryUndoStepKeepsItsBytes) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    const bool full = LongRuns();
    const std::string one = "\r\nappender one's line";
    const std::string two = "\r\nappender two's line";
    const std::string saved = "editor's save\r\n";
    const std::string fresh = "fresh log\r\n";
    const Meddler meddlers[] = {Meddler::Appender, Meddler::TwoAppenders,
                                Meddler::Editor,   Meddler::Recreator,
                                Meddler::Holder,   Meddler::SecondConversion};
    for (const Undoing& undoing : kUndoings) {
        for (bool lease : {true, false}) {
            for (bool keep : {false, true}) {
                for (bool swap : {true, false}) {
                    // The default run: with a lease, the backup deleted, the swap; going
                    // through, and undone for a late writer. ZORVANE_LONG=1 runs every case.
                    if (!full && (!lease || keep || !swap || undoing.fault.op == FileOp::LetIn))
                        continue;
                    for (Meddler meddler : meddlers) {
                        int calls = 0;
                        {
                            Reset();
                            FaultyFileSystem files;
                            if (undoing.undoes)
                                files.Fail(undoing.fault);
                            files.WithholdGuard(!lease);
                            files.WithholdSwap(!swap);
                            ErrorCode([&] { Convert(source, files, keep); });
                            calls = files.TotalCalls();
                        }
                        for (int n = 1; n <= calls + 1; ++n) {
                            SCOPED_TRACE(
                                std::string(MeddlerName(meddler)) + " before call " +
                                std::to_string(n) + undoing.name + (lease ? "" : ", no lease") +
                                (keep ? ", keep" : ", delete") + (swap ? "" : ", no swap"));
                            Reset();
                            FaultyFileSystem files;
                            if (undoing.undoes)
                                files.Fail(undoing.fault);
                            files.WithholdGuard(!lease);
                            files.WithholdSwap(!swap);
                            std::vector<pid_t> spawned;
                            int second = -1;
                            const auto spawn = [&](const char* script) {
                                spawned.push_back(Spawn(script, source));
                                // Time for its open to reach the kernel, and a lease to break.
                                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                            };
                            bool acted = false;
                            const auto act = [&] {
                                acted = true;
                                switch (meddler) {
                                    case Meddler::Appender:
                                    case Meddler::TwoAppenders:
                                        spawn("printf '\\r\\nappender one'\"'\"'s line' >> \"$0\"");
                                        break;
                                    case Meddler::Editor:
                                        test::WriteFile(folder / "notes.txt~", saved);
                                        fs::rename(folder / "notes.txt~", source);
                                        break;
                                    case Meddler::Recreator:
                                        fs::remove(source);
                                        test::WriteFile(source, fresh);
                                        break;
                                    case Meddler::Holder:
                                        spawned.push_back(
                                            Spawn("exec 3>>\"$0\"; printf '\\r\\nheld one' >&3; "
                                                  "sleep 0.1; printf '\\r\\nheld two' >&3",
                                                  source));
                                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                                        break;
                                    case Meddler::SecondConversion:
                                        second = ErrorCode(
                                            [&] { Convert(source, SystemFileSystem(), true); });
                                        break;
                                }
                            };
                            files.ActBefore(n, act);
                            if (meddler == Meddler::TwoAppenders) {
                                files.ActInside(FileOp::Swap, 1, [&] {
                                    spawn("printf '\\r\\nappender two'\"'\"'s line' >> \"$0\"");
                                });
                                files.ActInside(FileOp::Rename, 2, [&] {
                                    spawn("printf '\\r\\nappender two'\"'\"'s line' >> \"$0\"");
                                });
                            }
                            std::string message;
                            const int code =
                                ErrorCode([&] { Convert(source, files, keep); }, &message);
                            if (!acted)
                                act();
                            for (pid_t child : spawned) {
                                int status = -1;
                                ASSERT_EQ(::waitpid(child, &status, 0), child);
                                ASSERT_EQ(status, 0);
                            }
                            const fs::path where = folder.path();
                            switch (meddler) {
                                case Meddler::Appender:
                                    EXPECT_TRUE(InSomeFile(where, one)) << code << " " << message;
                                    break;
                                case Meddler::TwoAppenders:
                                    EXPECT_TRUE(InSomeFile(where, one)) << code << " " << message;
                                    if (spawned.size() > 1) {
                                        EXPECT_TRUE(InSomeFile(where, two))
                                            << code << " " << message;
                                    }
                                    break;
                                case Meddler::Editor:
                                    EXPECT_TRUE(InSomeFile(where, saved)) << code << " " << message;
                                    // Undone, a save over the name stays under it.
                                    if (code != 0 && code != kBackupKept) {
                                        EXPECT_EQ(test::ReadFile(source), saved)
                                            << code << " " << message;
                                    }
                                    break;
                                case Meddler::Recreator:
                                    EXPECT_TRUE(InSomeFile(where, fresh)) << code << " " << message;
                                    break;
                                case Meddler::Holder:
                                    EXPECT_TRUE(InSomeFile(where, "\r\nheld one")) << code;
                                    EXPECT_TRUE(InSomeFile(where, "\r\nheld two"))
                                        << code << " " << message;
                                    break;
                                case Meddler::SecondConversion:
                                    EXPECT_TRUE(second == 0 || second == 32 || second == 2 ||
                                                second == kSourceChanged || second == 80 ||
                                                second == kBackupIsSource || second == kBackupKept)
                                        << second;
                                    break;
                            }
                            const bool replacing =
                                meddler == Meddler::Editor || meddler == Meddler::Recreator;
                            if (code != 0 && code != kBackupKept && !replacing) {
                                EXPECT_TRUE(SomeFileStartsWith(where, text) ||
                                            SomeFileStartsWith(where, converted))
                                    << code << " " << message;
                            }
                            if ((code == 0 || code == kBackupKept) && keep && !replacing &&
                                meddler != Meddler::SecondConversion) {
                                EXPECT_EQ(test::ReadFile(backup).rfind(text, 0), 0u);
                            }
                            // A second conversion that made the source the backup between
                            // two looks of the first is refused as the backup's own name.
                            EXPECT_TRUE(
                                code == 0 || code == kSourceChanged || code == 32 || code == 80 ||
                                code == kBackupKept || code == kDeviceErrorCode ||
                                (code == kBackupIsSource && meddler == Meddler::SecondConversion))
                                << code << " " << message;
                            for (const std::string& name : folder.Names()) {
                                if (name == "notes.txt" || name == "notes.bak")
                                    continue;
                                EXPECT_NE(message.find(name), std::string::npos)
                                    << name << " not named: " << code << " " << message;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A writer appends to the name through the swap while another, which opened the source just
// before it, makes the conversion undo it: both lines are kept, the second in the converted text
// under a name the message gives.
TEST_F(SurvivalTest, AnAppendThroughTheSwappedNameSurvivesTheUndo) {
    if (const auto why = test::Lacking({test::Feature::HardLinks, test::Feature::Exchange});
        !why.empty())
        GTEST_SKIP() << why
                     << ": there the swap is two plain renames, whose instants their own tests try";
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    Reset();
    FaultyFileSystem files;
    std::vector<pid_t> writers;
    files.ActInside(FileOp::Swap, 1, [&] {
        writers.push_back(Spawn("printf 'second line' >> \"$0\"", source));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // Right before the swap, a writer finds the source under the name and waits for the lease.
    FaultyFileSystem probe;
    int swapAt = 0;
    probe.ActInside(FileOp::Swap, 1, [&] { swapAt = probe.TotalCalls(); });
    Convert(source, probe, false);
    ASSERT_GT(swapAt, 0);
    Reset();
    files.ActBefore(swapAt, [&] {
        writers.push_back(Spawn("printf 'first line' >> \"$0\"", source));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kSourceChanged);
    for (pid_t writer : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    }
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_EQ(test::ReadFile(source), text + "first line");
    const fs::path kept = folder / ".zorvane-notes.txt.kept";
    EXPECT_EQ(ReadIfThere(kept), converted + "second line");
    EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
    EXPECT_EQ(message.rfind(IoErrorMessage(kSourceChanged), 0), 0u) << message;
    EXPECT_EQ(folder.Names(), (Names{".zorvane-notes.txt.kept", "notes.bak", "notes.txt"}));
}

// An editor saves over the name between the swap's two halves, after the second name aside and
// before the exchange: the exchange takes its file out under the new text's name. That file goes
// back under the name, the source stays aside and is named, the new text goes.
TEST_F(SurvivalTest, ASaveBetweenTheSwapsTwoHalvesGoesBackUnderTheName) {
    if (const auto why = test::Lacking({test::Feature::HardLinks, test::Feature::Exchange});
        !why.empty())
        GTEST_SKIP() << why
                     << ": there the swap is two plain renames, whose instants their own tests try";
    Reset();
    const std::string saved = "editor's save\r\n";
    FaultyFileSystem files;
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    // What the exchange leaves then: the editor's file where the source's second name would be.
    files.ActInside(FileOp::Swap, 1, [&] {
        test::WriteFile(folder / "notes.txt~", saved);
        fs::rename(folder / "notes.txt~", leftover);
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kSourceChanged);
    EXPECT_EQ(test::ReadFile(source), saved);
    EXPECT_EQ(ReadIfThere(aside), text);
    EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(folder.Names(), (Names{".zorvane-notes.txt.old", "notes.bak", "notes.txt"}));
}

// The last steps look again before they delete: a backup written into by its own name since it
// got it stays and is named; a file saved over the converted text keeps the backup as well.
TEST_F(SurvivalTest, TheBackupIsDeletedOnlyAsItWasPutThere) {
    struct LateCase {
        const char* name;
        void (*act)(const fs::path& folder);
        int code;
        const char* named;
    };
    const LateCase cases[] = {
        {"the backup written into",
         [](const fs::path& folder) {
             const int fd = ::open((folder / "notes.bak").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "late", 4), 4);
             ::close(fd);
         },
         kBackupKept, "late"},
        {"a save over the converted text",
         [](const fs::path& folder) {
             test::WriteFile(folder / "notes.txt~", "editor's save");
             fs::rename(folder / "notes.txt~", folder / "notes.txt");
         },
         0, "editor's save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        FaultyFileSystem files;
        // Right after the source is closed, before the backup goes.
        files.ActInside(FileOp::Close, 2, [&] { c.act(folder.path()); });
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), c.code) << message;
        EXPECT_EQ(test::ReadFile(backup).rfind(text, 0), 0u);
        EXPECT_TRUE(InSomeFile(folder.path(), c.named));
        if (c.code != 0) {
            EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
        }
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// A file deleted and made anew after the swap may get the converted text's number: its birth
// tells it from the converted text, and the backup, all that is left of the source, stays. The
// layer here gives the new file the converted text's number, as the file system may.
TEST_F(SurvivalTest, ARecreatedFileWithTheSameNumberIsNotTheConvertedText) {
    class ReusedNumber final : public ForwardingFileSystem {
    public:
        explicit ReusedNumber(FileSystem& inner) : ForwardingFileSystem(inner) {}
        FileState StateOf(const FileHandle& f) override {
            return Reuse(ForwardingFileSystem::StateOf(f));
        }
        std::optional<FileState> StateAt(const fs::path& p, Links links) override {
            auto state = ForwardingFileSystem::StateAt(p, links);
            if (state)
                *state = Reuse(*state);
            return state;
        }
        std::uint64_t from = 0, to = 0;

    private:
        FileState Reuse(FileState state) const {
            if (from != 0 && state.file == from)
                state.file = to;
            return state;
        }
    };
    Reset();
    FaultyFileSystem faults;
    ReusedNumber files(faults);
    if (files.StateAt(source, Links::Follow)->born == 0)
        GTEST_SKIP() << "no birth times on " << folder.path();
    faults.ActInside(FileOp::Close, 2, [&] {
        const std::uint64_t converted = SystemFileSystem().StateAt(source, Links::Follow)->file;
        fs::remove(source);
        // Born a moment later: the file system's clock for births is coarse.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        test::WriteFile(source, "fresh log");
        files.from = SystemFileSystem().StateAt(source, Links::Follow)->file;
        files.to = converted;
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), 0) << message;
    EXPECT_EQ(test::ReadFile(source), "fresh log");
    EXPECT_EQ(ReadIfThere(backup), text);
}

// A save over the name while the swap is being undone, right before the swap back: it stays
// under the name, and the source, aside, is named.
TEST_F(SurvivalTest, ASaveDuringTheSwapBackStaysUnderTheName) {
    if (const auto why = test::Lacking({test::Feature::HardLinks, test::Feature::Exchange});
        !why.empty())
        GTEST_SKIP() << why
                     << ": there the swap is two plain renames, whose instants their own tests try";
    FaultyFileSystem probe;
    int swapBack = 0;
    Reset();
    probe.Fail({FileOp::LetIn, 1, EIO});
    probe.ActInside(FileOp::Swap, 2, [&] { swapBack = probe.TotalCalls(); });
    ErrorCode([&] { Convert(source, probe, false); });
    ASSERT_GT(swapBack, 0);
    Reset();
    FaultyFileSystem files;
    files.Fail({FileOp::LetIn, 1, EIO});
    files.ActBefore(swapBack, [&] {
        test::WriteFile(folder / "notes.txt~", "editor's save");
        fs::rename(folder / "notes.txt~", source);
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kDeviceErrorCode);
    EXPECT_EQ(test::ReadFile(source), "editor's save");
    EXPECT_EQ(ReadIfThere(aside), text);
    EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
}

// Without a lease, a program holding the file open may write into it after the swap: the size
// or the write time tells, and the swap is undone with the writer's bytes under the name.
TEST_F(SurvivalTest, WithoutALeaseAWriteAfterTheSwapIsSeen) {
    struct WriteCase {
        const char* name;
        void (*write)(int fd);
        std::string (*expected)(const std::string& text);
        bool swap = true;  // else two plain renames, after which only the size can tell
    };
    const WriteCase cases[] = {
        {"appended", [](int fd) { ASSERT_EQ(::write(fd, "more", 4), 4); },
         [](const std::string& t) { return t + "more"; }},
        {"rewritten, same size",
         [](int fd) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
         },
         [](const std::string& t) { return t.substr(0, 10) + "X" + t.substr(11); }},
        // Only the size tells this one: the swap moves the change time anyway.
        {"appended, the write time set back",
         [](int fd) {
             struct stat before {};
             ASSERT_EQ(::fstat(fd, &before), 0);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
         },
         [](const std::string& t) { return t + "more"; }},
        {"appended, no swap", [](int fd) { ASSERT_EQ(::write(fd, "more", 4), 4); },
         [](const std::string& t) { return t + "more"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const int holder = ::open(source.c_str(), O_WRONLY);
        ASSERT_GE(holder, 0);
        if (std::string_view(c.name).rfind("appended", 0) == 0)
            ::lseek(holder, 0, SEEK_END);
        FaultyFileSystem files;
        files.WithholdGuard(true);
        files.WithholdSwap(!c.swap);
        files.ActInside(FileOp::Swap, 1, [&] { c.write(holder); });
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kSourceChanged)
            << message;
        ::close(holder);
        EXPECT_EQ(test::ReadFile(source), c.expected(text));
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// A write that sets the write time back: on a volume that keeps no change time, has no swap and
// moves write times on renames (FAT through FUSE), one of the same size is seen by nothing but the
// bytes; elsewhere one that appends is seen by the size. Made at each step from the first rename
// to the last check, by a program that held the file open or, once the lease is gone, opened it
// anew, it makes the conversion undo itself, the writer's bytes under the name and the older
// backup back; so does one made before the check that the conversion is for good, when placing
// the backup then fails.
TEST_F(SurvivalTest, AWriteThatSetsTheWriteTimeBackIsSeenByTheSizeOrTheBytes) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    const struct {
        const char* name;
        bool lease;
        bool fat;   // two renames, write times moved by them; a write of the same size
        FileOp op;  // the write comes right after this call returns
        int nth;
        std::optional<InjectedFault> fault = std::nullopt;
    } cases[] = {
        {"between the two renames", false, true, FileOp::Rename, 1},
        {"after the second rename", false, true, FileOp::Rename, 2},
        {"once writers are let in", false, true, FileOp::LetIn, 1},
        {"once writers are let in, placing the backup failing", false, true, FileOp::LetIn, 1,
         InjectedFault{FileOp::SyncFolder, 3, kOsDeviceError}},
        {"with the older backup aside", false, true, FileOp::Rename, 3},
        {"with the source the backup", false, true, FileOp::Rename, 4},
        {"before the last look", false, true, FileOp::LetIn, 2},
        {"once the lease is gone", true, true, FileOp::LetIn, 1},
        {"with the older backup aside, the lease gone", true, true, FileOp::Rename, 3},
        {"with the source the backup, the lease gone", true, true, FileOp::Rename, 4},
        {"before the last look, the lease gone", true, true, FileOp::LetIn, 2},
        {"appended once the lease is gone", true, false, FileOp::LetIn, 1},
        {"appended before the last look, the lease gone", true, false, FileOp::LetIn, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fat && !test::VolumeHas(test::Feature::Exchange))
            continue;
        Reset();
        std::string written = text;
        if (c.fat) {
            written[10] = written[10] == 'X' ? 'Y' : 'X';
        } else {
            written += "more";
        }
        struct stat was {};
        ASSERT_EQ(::stat(source.c_str(), &was), 0);
        // Wherever the source stands now, written and its times put back.
        const auto rewrite = [&] {
            for (const std::string& name : folder.Names()) {
                struct stat st {};
                const fs::path path = folder / name;
                if (::stat(path.c_str(), &st) != 0 || st.st_ino != was.st_ino)
                    continue;
                const int fd = ::open(path.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                const std::size_t at = c.fat ? 10 : text.size();
                const std::string_view bytes = std::string_view(written).substr(at, c.fat ? 1 : 4);
                ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                          static_cast<ssize_t>(bytes.size()));
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::futimens(fd, times), 0);
                ::close(fd);
                return;
            }
            ADD_FAILURE() << "the source is in no file";
        };
        FaultyFileSystem files;
        if (c.fault)
            files.Fail(*c.fault);
        files.WithholdGuard(!c.lease);
        files.WithholdSwap(c.fat);
        files.MoveWriteTimeOnRename(c.fat);
        files.ActInside(c.op, c.nth, rewrite);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kSourceChanged)
            << message;
        EXPECT_EQ(test::ReadFile(source), written);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// A writer that reached the source after the lease went makes the conversion take it back: then
// nothing is converted, as the window is told, and the older backup is as it was.
TEST_F(SurvivalTest, ALateWriterTakesTheSourceBackAndNothingIsConverted) {
    Reset();
    FaultyFileSystem files;
    files.Fail({FileOp::Guard, 2, EBUSY});
    ConversionFiles conversion = OpenConversion(source, files);
    RecodeFile(conversion, DosToWin, [] {});
    std::string message;
    EXPECT_EQ(ErrorCode([&] { CloseConversion(conversion, true); }, &message), kSourceChanged);
    EXPECT_EQ(message, IoErrorMessage(kSourceChanged));
    EXPECT_FALSE(conversion.Converted());
    EXPECT_EQ(test::ReadFile(source), text);
    // The older backup stood aside, not replaced, and is back.
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(folder.Names(), kBoth);
}

// Without a lease a program that holds the file open writes into the backup after the swap,
// unseen: the backup stays whatever "keep" says, and the message says so.
TEST_F(SurvivalTest, WithoutALeaseTheBackupStaysForAWriterHoldingTheFile) {
    Reset();
    const int holder = ::open(source.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(holder, 0);
    FaultyFileSystem files;
    files.WithholdGuard(true);
    ConversionFiles conversion = OpenConversion(source, files);
    RecodeFile(conversion, DosToWin, [] {});
    std::string message;
    EXPECT_EQ(ErrorCode([&] { CloseConversion(conversion, false); }, &message), kBackupKept);
    EXPECT_TRUE(conversion.Converted());
    EXPECT_EQ(message,
              IoErrorMessage(kBackupKept) + ". Исходный файл сохранён как " + backup.string());
    ASSERT_EQ(::write(holder, "late", 4), 4);
    ::close(holder);
    EXPECT_EQ(test::ReadFile(source), converted);
    EXPECT_EQ(test::ReadFile(backup), text + "late");
    EXPECT_EQ(folder.Names(), kBoth);
    // Marked with what was put there, the backup is not replaced by a later conversion, even one
    // that has a lease, now that it holds more; where the volume keeps no marks the message's
    // advice is what is left.
    if (!SystemFileSystem().MarkOf(backup))
        GTEST_SKIP() << "no extended attributes on " << folder.path();
    std::string again;
    EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &again), kFileExists);
    EXPECT_NE(again.find(backup.string()), std::string::npos) << again;
    EXPECT_EQ(test::ReadFile(backup), text + "late");
    EXPECT_EQ(test::ReadFile(source), converted);
    EXPECT_EQ(folder.Names(), kBoth);
}

// A backup marked by a conversion without a lease that still holds exactly what was put there is
// an ordinary older backup: the next conversion replaces it.
TEST_F(SurvivalTest, AMarkedBackupStillAsItWasLeftIsReplaced) {
    Reset();
    FaultyFileSystem files;
    files.WithholdGuard(true);
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }), kBackupKept);
    if (!SystemFileSystem().MarkOf(backup))
        GTEST_SKIP() << "no extended attributes on " << folder.path();
    EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }), 0);
    EXPECT_EQ(test::ReadFile(source), Recoded(converted));
    EXPECT_EQ(test::ReadFile(backup), converted);
    EXPECT_EQ(folder.Names(), kBoth);
}

// A run without a lease is killed right before it marks the backup, or right after, while a
// program holds the file open for writing. The next conversion finishes the run: it marks a backup
// that still holds the source as read, which is then not replaced once written into; one the
// program wrote into since the kill is refused, named, and nothing is touched.
TEST_F(SurvivalTest, AKillAroundTheBackupsMarkLeavesTheNextConversionToMarkIt) {
    const struct {
        const char* name;
        bool afterTheMark;
        bool appended;
    } cases[] = {
        {"killed before the mark", false, false},
        {"killed before the mark, then written into", false, true},
        {"killed after the mark, then written into", true, true},
    };
    // Where the volume keeps no attributes the message's advice is what is left.
    test::WriteFile(folder / "probe", "");
    const bool attributes = SystemFileSystem().Mark(folder / "probe", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const int holder = ::open(source.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(holder, 0);
        const int status = InChild([&] {
            FaultyFileSystem files;
            files.WithholdGuard(true);
            files.Die(FileOp::Mark, 1, c.afterTheMark);
            Convert(source, files, false);
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied);
        ASSERT_EQ(test::ReadFile(source), converted);
        ASSERT_EQ(test::ReadFile(backup), text);
        EXPECT_EQ(SystemFileSystem().MarkOf(backup).has_value(), attributes && c.afterTheMark);
        if (c.appended) {
            ASSERT_EQ(::write(holder, "late", 4), 4);
        }
        const Names left = folder.Names();
        std::string message;
        const int code = ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message);
        EXPECT_EQ(test::ReadFile(source), converted);
        if (c.appended) {
            ::close(holder);
            EXPECT_EQ(code, kFileExists) << message;
            EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
            EXPECT_EQ(test::ReadFile(backup), text + "late");
            EXPECT_EQ(folder.Names(), left);
            continue;
        }
        EXPECT_EQ(code, kEarlierFinished) << message;
        EXPECT_EQ(test::ReadFile(backup), text);
        EXPECT_EQ(folder.Names(), kBoth);
        // Marked with the checksum of what it holds, as the run would have marked it.
        if (attributes) {
            EXPECT_EQ(SystemFileSystem().MarkOf(backup), ChecksumOf(text));
        }
        // Written into now, the backup the recovery marked is not replaced.
        ASSERT_EQ(::write(holder, "late", 4), 4);
        ::close(holder);
        if (!attributes)
            continue;
        std::string again;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &again),
                  kFileExists);
        EXPECT_NE(again.find(backup.string()), std::string::npos) << again;
        EXPECT_EQ(test::ReadFile(backup), text + "late");
        EXPECT_EQ(test::ReadFile(source), converted);
    }
}

// An ordinary older backup (one made by cp, written since it got its name) is replaced with or
// without a lease: its times tell nothing about who may hold it open.
TEST_F(SurvivalTest, AnOrdinaryOlderBackupIsReplacedWithOrWithoutALease) {
    for (bool lease : {false, true}) {
        SCOPED_TRACE(lease ? "a lease" : "no lease");
        if (lease && !LeasesWork(folder / "probe"))
            continue;
        Reset();
        test::WriteFile(backup, "older backup, written since");
        FaultyFileSystem files;
        files.WithholdGuard(!lease);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), 0) << message;
        EXPECT_EQ(test::ReadFile(backup), text);
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// Kills a run right after its swap: the name holds the new text, the source is aside, and the
// record says so. Without an exchange the swap is two renames, and the second one ends it.
void KillPastTheSwap(const fs::path& source) {
    const int status = InChild([&] {
        FaultyFileSystem files;
        if (test::VolumeHas(test::Feature::Exchange)) {
            files.Die(FileOp::Swap, 1, true);
        } else {
            files.Die(FileOp::Rename, 2, true);
        }
        Convert(source, files, true);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied);
}

// The run is killed right after a call: the record it left is what the next conversion reads.
// Killed past the swap (the new text under the name, the source aside), the folder is then copied
// as a user copies it, every file made anew and the file aside made after the file: the record's
// checksums still tell which text is which, and the run is finished, never converted twice. A
// copy without the record is refused, naming both files, and nothing is touched.
TEST_F(SurvivalTest, AKilledRunInACopiedFolderIsFinishedByItsChecksums) {
    for (bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "with the record" : "the record not copied");
        Reset();
        // An older backup is known by its number alone, which a copy changes.
        fs::remove(backup);
        KillPastTheSwap(source);
        ASSERT_EQ(test::ReadFile(source), converted);
        ASSERT_EQ(test::ReadFile(aside), text);
        test::TempFolder copy;
        const Names names = folder.Names();
        // The file first, the rest after it: what is aside is born later than the file.
        fs::copy_file(source, copy / "notes.txt");
        for (const std::string& name : names) {
            if (name != "notes.txt" && (withRecord || name != ".zorvane-notes.txt.rec"))
                fs::copy_file(folder / name, copy / name);
        }
        const fs::path copied = copy / "notes.txt";
        std::string message;
        const int code = ErrorCode([&] { Convert(copied, SystemFileSystem(), true); }, &message);
        if (withRecord) {
            EXPECT_EQ(code, kEarlierFinished) << message;
            EXPECT_EQ(test::ReadFile(copied), converted);
            EXPECT_EQ(test::ReadFile(copy / "notes.bak"), text);
            EXPECT_EQ(copy.Names(), kBoth);
        } else {
            EXPECT_EQ(code, kFileExists) << message;
            EXPECT_NE(message.find((copy / ".zorvane-notes.txt.old").string()), std::string::npos)
                << message;
            EXPECT_NE(message.find(copied.string()), std::string::npos) << message;
            EXPECT_EQ(test::ReadFile(copied), converted);
            EXPECT_EQ(test::ReadFile(copy / ".zorvane-notes.txt.old"), text);
            // As the kill left them (the exchange leaves a second name of the source as `.new`),
            // the record aside.
            Names left;
            for (const std::string& name : names) {
                if (name != ".zorvane-notes.txt.rec")
                    left.push_back(name);
            }
            EXPECT_EQ(copy.Names(), left);
        }
    }
}

// What a kill on a volume without a swap leaves while a placeholder claims a name (the rename
// that never replaces makes an empty file there first): the name held by an empty file and the
// source aside, or the name aside held by an empty file. The next conversion reads the record,
// puts the source back under its name, never takes the empty file for a text, and converts.
TEST_F(SurvivalTest, AnEmptyPlaceholderLeftByAKillIsNeverTakenForAText) {
    for (bool nameClaimed : {true, false}) {
        SCOPED_TRACE(nameClaimed ? "the name claimed, the source aside" : "the name aside claimed");
        Reset();
        const int status = InChild([&] {
            FaultyFileSystem files;
            files.WithholdSwap(true);
            // The source's rename aside: killed after it while the name is free, or before it.
            files.Die(FileOp::Rename, 1, nameClaimed);
            Convert(source, files, true);
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied);
        test::WriteFile(nameClaimed ? source : aside, "");
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message), 0)
            << message;
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(test::ReadFile(backup), text);
        EXPECT_EQ(folder.Names(), kBoth);
    }
}

// The same, but the empty file at the name is a writer's, made on the free name by `>>` and held
// open until its line is in: it is never taken for a placeholder. The conversion is refused,
// naming both files, and the line lands in the file the writer made.
TEST_F(SurvivalTest, AWritersFreshFileAtTheNameIsNeverTakenForAPlaceholder) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "a run killed between its renames" : "no record");
        Reset();
        if (recorded) {
            const int status = InChild([&] {
                FaultyFileSystem files;
                files.WithholdSwap(true);
                files.Die(FileOp::Rename, 1, true);
                Convert(source, files, true);
            });
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kDied);
        } else {
            fs::rename(source, aside);
        }
        ASSERT_FALSE(fs::exists(source));
        const int writer = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(writer, 0);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message), 32)
            << message;
        EXPECT_NE(message.find(source.string()), std::string::npos) << message;
        EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
        EXPECT_EQ(::write(writer, "their line\n", 11), 11);
        ::close(writer);
        EXPECT_EQ(test::ReadFile(source), "their line\n");
        EXPECT_EQ(test::ReadFile(aside), text);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
    }
}

// Without a swap the new text stands under the name between the plain renames and the undo. A
// program writes into it there, as many bytes as it had: only its bytes tell it from the new text
// as written. The undo keeps them under a name of their own, which the message gives.
TEST_F(SurvivalTest, ASameSizeWriteIntoTheNewTextIsKeptByItsBytes) {
    Reset();
    const std::string theirs(converted.size(), 'w');
    FaultyFileSystem files;
    files.WithholdSwap(true);
    // A writer that reached the source after the lease went: the swap is undone.
    files.Fail({FileOp::Guard, 2, EBUSY});
    files.ActInside(FileOp::Rename, 2, [&] {
        const int fd = ::open(source.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0),
                  static_cast<ssize_t>(theirs.size()));
        ::close(fd);
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), kSourceChanged);
    const fs::path kept = folder / ".zorvane-notes.txt.kept";
    EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(kept), theirs);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
}

// An undo that finds the new text exactly as it was written makes no kept file, even where the
// volume moved its write time (a rename on FAT may): the bytes tell.
TEST_F(SurvivalTest, ANewTextOnlyTouchedInItsTimesIsNoKeptFile) {
    Reset();
    FaultyFileSystem files;
    files.WithholdSwap(true);
    files.Fail({FileOp::Guard, 2, EBUSY});
    files.ActInside(FileOp::Rename, 2, [&] {
        fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(2));
    });
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), kSourceChanged);
    EXPECT_EQ(message, IoErrorMessage(kSourceChanged));
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(folder.Names(), kBoth);
}

// Killed past its swap, and then another program saves over the name: the record tells that the
// name holds neither text; nothing is moved or deleted, and every file is named with what it
// holds — the source aside among them.
TEST_F(SurvivalTest, ASaveOverTheNameAfterAKillIsNamedAndNothingMoves) {
    Reset();
    KillPastTheSwap(source);
    test::WriteFile(source, "another program's save");
    const Names before = folder.Names();
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message), kFileExists);
    EXPECT_EQ(folder.Names(), before);
    EXPECT_NE(message.find(aside.string() + " — исходный текст"), std::string::npos) << message;
    EXPECT_NE(message.find(source.string()), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(aside), text);
    EXPECT_EQ(test::ReadFile(source), "another program's save");
}

// A record that cannot be read as the whole record of this file, torn by a kill in its writing,
// damaged, or another file's, is never acted on: what stands beside it is named, record included,
// and nothing is touched. A record torn before any change, with nothing beside it, goes.
TEST_F(SurvivalTest, ATornOrForeignRecordIsNeverActedOn) {
    const fs::path record = folder / ".zorvane-notes.txt.rec";
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"torn in its first line", [&] { fs::resize_file(record, 20); }},
        {"a byte changed",
         [&] {
             std::string bytes = test::ReadFile(record);
             bytes[bytes.size() / 3] ^= 1;
             test::WriteFile(record, bytes);
         }},
        {"another file's record",
         [&] {
             fs::rename(record, folder / "kept.rec");
             fs::copy_file(folder / ".zorvane-notes.txt.old", folder / "memo.txt");
             // What another file's conversion would have left, and its record under this name.
             KillPastTheSwap(folder / "memo.txt");
             fs::rename(folder / ".zorvane-memo.txt.rec", record);
             for (const char* name : {"memo.txt", ".zorvane-memo.txt.old", "memo.bak",
                                      ".zorvane-memo.txt.new", "kept.rec"})
                 fs::remove(folder / name);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        KillPastTheSwap(source);
        c.spoil();
        const Names before = folder.Names();
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }, &message),
                  kFileExists);
        EXPECT_EQ(folder.Names(), before);
        for (const fs::path& named : {record, aside})
            EXPECT_NE(message.find(named.string()), std::string::npos) << message;
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(test::ReadFile(aside), text);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
    }
    SCOPED_TRACE("torn before any change, alone");
    Reset();
    test::WriteFile(record, "zorvane-rec");
    EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), true); }), 0);
    EXPECT_EQ(test::ReadFile(source), converted);
    EXPECT_EQ(folder.Names(), kBoth);
}

// In a folder others may write into, another user can plant a record and leftovers of their own:
// the conversion never moves such a file under the user's name, and refuses, naming it.
TEST_F(SurvivalTest, ARecordOfAnotherUserIsNeverActedOn) {
    class Planted final : public ForwardingFileSystem {
    public:
        explicit Planted(fs::path record) : record_(std::move(record)) {}
        std::optional<Ownership> OwnershipOf(const fs::path& path) override {
            auto ownership = ForwardingFileSystem::OwnershipOf(path);
            if (ownership && path == record_)
                ownership->owner = ownership->user + 1;
            return ownership;
        }

    private:
        fs::path record_;
    };
    Reset();
    KillPastTheSwap(source);
    const fs::path record = folder / ".zorvane-notes.txt.rec";
    Planted files(record);
    const Names before = folder.Names();
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), kFileExists);
    EXPECT_NE(message.find(record.string() + " — файл другого пользователя"), std::string::npos)
        << message;
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(test::ReadFile(source), converted);
    EXPECT_EQ(test::ReadFile(aside), text);
}

// Without a swap the name is free between the two renames: a writer that opens it to append
// then makes a new file there, and the source stays aside, as the message says (code 80; every
// later conversion is refused the same way, naming both). The lines are then in the two files.
bool SplitByAWriter(int code, const std::string& message) {
    const bool split = code == kFileExists && !test::VolumeHas(test::Feature::Exchange);
    EXPECT_TRUE(!split || message.find(".zorvane-notes.txt.old") != std::string::npos) << message;
    return split;
}

// Two programs append numbered lines every 2 ms while the file is converted back to back: every
// line is in the file at the end, once. Long: run with ZORVANE_LONG=1 (ZORVANE_ROUNDS rounds).
TEST_F(SurvivalTest, TwoAppendersBesideBackToBackConversionsLoseNoLine) {
    if (!LongRuns())
        GTEST_SKIP() << "a long run: set ZORVANE_LONG=1";
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    const char* setting = std::getenv("ZORVANE_ROUNDS");
    const int rounds = setting ? std::atoi(setting) : 2000;
    test::WriteFile(source, "start\n");
    const fs::path stop = folder / "stop";
    std::vector<pid_t> writers;
    for (char who : {'a', 'b'}) {
        const pid_t writer = ::fork();
        if (writer == 0) {
            for (int i = 0; !fs::exists(stop); ++i) {
                const std::string entry = std::string(1, who) + " " + std::to_string(i) + "\n";
                const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
                if (fd < 0 ||
                    ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
                    ::_exit(1);
                ::close(fd);
                // A pause now and then, as in the looping writer's test: on a FUSE volume a
                // conversion's syncs take longer than the 2 ms between two lines.
                ::usleep(i % 50 == 49 ? 40000 : 2000);
            }
            ::_exit(0);
        }
        writers.push_back(writer);
    }
    int converted = 0, refused = 0;
    std::set<std::string> kept;
    for (int round = 0; round < rounds; ++round) {
        std::string message;
        const int code =
            ErrorCode([&] { Convert(source, SystemFileSystem(), round % 2 == 0); }, &message);
        if (code == 0) {
            ++converted;
        } else {
            ASSERT_TRUE(code == kSourceChanged || code == 32 || SplitByAWriter(code, message))
                << code << " " << message;
            ++refused;
        }
        // A file kept for an append through the swapped name is named in the message.
        for (const std::string& name : folder.Names()) {
            if (name.find(".kept") != std::string::npos && kept.insert(name).second) {
                EXPECT_NE(message.find(name), std::string::npos) << message;
            }
        }
        ::usleep(1000);
    }
    test::WriteFile(stop, "");
    for (pid_t writer : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each line once in the file (after the source aside, where a writer made the name anew),
    // or in a file kept beside it and named.
    const std::string all =
        (fs::exists(aside) ? test::ReadFile(aside) : std::string()) + test::ReadFile(source);
    std::string beside;
    for (const std::string& name : kept)
        beside += test::ReadFile(folder / name);
    int lost = 0, lines = 0, inKept = 0;
    for (char who : {'a', 'b'}) {
        // Every line below the last one found must be there, once.
        int last = -1;
        for (std::size_t at = all.find(std::string("\n") + who + " "); at != std::string::npos;
             at = all.find(std::string("\n") + who + " ", at + 1))
            last = std::max(last, std::atoi(all.c_str() + at + 3));
        for (int i = 0; i <= last; ++i) {
            const std::string entry = "\n" + std::string(1, who) + " " + std::to_string(i) + "\n";
            const auto at = all.find(entry);
            if (at == std::string::npos) {
                if (beside.find(entry) != std::string::npos) {
                    ++inKept;
                    continue;
                }
                ++lost;
                ADD_FAILURE() << who << " " << i << " lost";
                continue;
            }
            ++lines;
            EXPECT_EQ(all.find(entry, at + 1), std::string::npos) << who << " " << i << " twice";
        }
    }
    std::printf(
        "%d rounds on %s: %d converted, %d refused, %d lines, %d only in a kept file, "
        "%d lost, files %s\n",
        rounds, folder.path().c_str(), converted, refused, lines, inKept, lost,
        [&] {
            std::string names;
            for (const auto& n : folder.Names())
                names += n + " ";
            return names;
        }()
            .c_str());
    EXPECT_EQ(lost, 0);
    EXPECT_GT(converted, 0);
}

// A real writer appends numbered lines as fast as it can while the file is converted back to back:
// every line it wrote is in the file at the end, once.
TEST_F(SurvivalTest, AWriterLoopingBesideBackToBackConversionsLosesNoLine) {
    if (!LeasesWork(folder / "probe"))
        GTEST_SKIP() << "no leases on " << folder.path();
    constexpr int kLines = 3000;
    test::WriteFile(source, "start\n");
    const pid_t writer = ::fork();
    if (writer == 0) {
        for (int i = 0; i < kLines; ++i) {
            const std::string entry = "line " + std::to_string(i) + "\n";
            const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (fd < 0 ||
                ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
                ::_exit(1);
            ::close(fd);
            // A pause now and then: a conversion syncs its record, its text and the folder, and
            // a writer that never pauses would break every lease before the swap.
            ::usleep(i % 100 == 99 ? 20000 : 100);
        }
        ::_exit(0);
    }
    int converted = 0;
    int refused = 0;
    int status = -1;
    std::set<std::string> kept;
    for (bool keep = false; ::waitpid(writer, &status, WNOHANG) == 0; keep = !keep) {
        std::string message;
        const int code = ErrorCode([&] { Convert(source, SystemFileSystem(), keep); }, &message);
        if (code == 0) {
            ++converted;
        } else {
            ASSERT_TRUE(code == kSourceChanged || code == 32 || SplitByAWriter(code, message))
                << code << " " << message;
            ++refused;
        }
        // A line kept for a write through the claimed name is in a file the message names.
        for (const std::string& name : folder.Names()) {
            if (name.find(".kept") != std::string::npos && kept.insert(name).second) {
                EXPECT_NE(message.find(name), std::string::npos) << message;
            }
        }
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string all =
        (fs::exists(aside) ? test::ReadFile(aside) : std::string()) + test::ReadFile(source);
    std::string beside;
    for (const std::string& name : kept)
        beside += "\n" + test::ReadFile(folder / name);
    int lost = 0;
    int inKept = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string entry = "\nline " + std::to_string(i) + "\n";
        const auto at = all.find(entry);
        if (at == std::string::npos && beside.find(entry) != std::string::npos) {
            ++inKept;
            continue;
        }
        lost += at == std::string::npos;
        EXPECT_NE(at, std::string::npos) << "line " << i << " lost";
        EXPECT_TRUE(at == std::string::npos || all.find(entry, at + 1) == std::string::npos) << i;
    }
    EXPECT_EQ(lost, 0) << converted << " conversions, " << refused << " refused, " << inKept
                       << " only in a kept file";
    EXPECT_GT(converted, 0);
    EXPECT_EQ(all.rfind("start\n", 0), 0u);
}

// A file layer whose renames are those of a volume that cannot refuse to replace, and that has
// no swap (no hard links, no exchange).
class NoNoReplace final : public ForwardingFileSystem {
public:
    explicit NoNoReplace(int error) { error_ = error; }
    void Rename(const fs::path& from, const fs::path& to, const fs::path& spill = {}) override {
        ++renames;
        RenameWithoutReplacing(from, to, spill, Refuse);
    }
    bool SwapIn(const fs::path&, const fs::path&, const fs::path&) override { return false; }

    int renames = 0;

private:
    static int Refuse(const char*, const char*) {
        errno = error_;
        return -1;
    }
    static inline int error_ = 0;
};

TEST_F(SurvivalTest, VolumesThatCannotRefuseToReplaceStillConvert) {
    for (int error : {EINVAL, ENOSYS, EPERM, ENOTSUP}) {
        SCOPED_TRACE(::strerror(error));
        Reset();
        NoNoReplace files(error);
        Convert(source, files, true);
        // The source aside and the new text in; the older backup aside and the source in.
        EXPECT_EQ(files.renames, 4);
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(test::ReadFile(backup), text);
        EXPECT_EQ(folder.Names(), kBoth);
        // The plain rename still never replaces what stands at the target.
        const int code = ErrorCode([&] { files.Rename(source, backup); });
        EXPECT_EQ(code, 80);
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(test::ReadFile(backup), text);
    }
}

TEST_F(SurvivalTest, OtherRenameFailuresAreReportedWithoutAPlainRename) {
    Reset();
    const int code = ErrorCode([&] {
        RenameWithoutReplacing(source, folder / "moved", {}, [](const char*, const char*) {
            errno = EACCES;
            return -1;
        });
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_FALSE(fs::exists(folder / "moved"));
}

// The instant of a volume whose renames cannot refuse to replace: another program acts on the
// target's name inside the refused rename (before the name is claimed) or inside the plain one
// (the name claimed, not yet replaced).
struct RenameWindow {
    static inline std::function<void(const fs::path&)> beforeClaim;
    static inline std::function<void(const fs::path&)> beforeRename;
    static int Refuse(const char*, const char* to) {
        if (beforeClaim)
            std::exchange(beforeClaim, nullptr)(to);
        errno = EINVAL;
        return -1;
    }
    static int Plain(const char* from, const char* to) {
        if (beforeRename)
            std::exchange(beforeRename, nullptr)(to);
        return std::rename(from, to);
    }
};

// As `>>` does: opens the name, making it where it is free, and writes at its end.
void Append(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST_F(SurvivalTest, PlainRenamesNeverReplaceWhatAnotherProgramWrote) {
    const fs::path from = folder / "ours";
    const fs::path to = folder / "name";
    const fs::path spill = folder / "name.kept";
    struct WindowCase {
        const char* name;
        bool claimed;  // acts once the name is claimed, else before
        void (*act)(const fs::path& to, const fs::path& from);
        int code;
        std::map<std::string, std::string> after;  // every file left, by name, with its bytes
        const char* named;                         // the file the message must name
    };
    const WindowCase cases[] = {
        {"nobody", true, [](const fs::path&, const fs::path&) {}, 0, {{"name", "ours"}}, nullptr},
        {"a file made on the free name",
         false,
         [](const fs::path& t, const fs::path&) { test::WriteFile(t, "their file\n"); },
         80,
         {{"name", "their file\n"}, {"ours", "ours"}},
         nullptr},
        {"a line appended to the claimed name",
         true,
         [](const fs::path& t, const fs::path&) { Append(t, "their line\n"); },
         20002,
         {{"name", "ours"}, {"name.kept", "their line\n"}},
         "name.kept"},
        // Opened before the rename, written after it, when the claimed file has no name.
        {"a line written late through the claimed name",
         true,
         [](const fs::path& t, const fs::path&) {
             const int fd = ::open(t.c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0) << t;
             std::thread([fd] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 EXPECT_EQ(::write(fd, "late line\n", 10), 10);
                 ::close(fd);
             }).detach();
         },
         20002,
         {{"name", "ours"}, {"name.kept", "late line\n"}},
         "name.kept"},
        {"a line appended, an older leftover there",
         true,
         [](const fs::path& t, const fs::path&) {
             test::WriteFile(fs::path(t) += ".kept", "older");
             Append(t, "their line\n");
         },
         20002,
         {{"name", "ours"}, {"name.kept", "older"}, {"name.kept2", "their line\n"}},
         "name.kept2"},
        {"the file to move gone",
         true,
         [](const fs::path&, const fs::path& f) { fs::remove(f); },
         2,
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            fs::remove(entry.path());
        test::WriteFile(from, "ours");
        auto act = [&c, from](const fs::path& t) { c.act(t, from); };
        (c.claimed ? RenameWindow::beforeRename : RenameWindow::beforeClaim) = act;
        std::string message;
        EXPECT_EQ(ErrorCode(
                      [&] {
                          RenameWithoutReplacing(from, to, spill, RenameWindow::Refuse,
                                                 RenameWindow::Plain);
                      },
                      &message),
                  c.code)
            << message;
        std::map<std::string, std::string> left;
        for (const auto& name : folder.Names())
            left[name] = test::ReadFile(folder / name);
        EXPECT_EQ(left, c.after);
        if (c.named) {
            EXPECT_EQ(message.rfind(IoErrorMessage(kSourceChanged), 0), 0u) << message;
            EXPECT_NE(message.find((folder / c.named).string()), std::string::npos) << message;
        }
        RenameWindow::beforeClaim = nullptr;
        RenameWindow::beforeRename = nullptr;
    }
}

// The conversion's two plain renames and the undo's, raced by a `>>` in each one's instant: every
// line is in a file the message names, and the source is whole under its name or named aside.
TEST_F(SurvivalTest, AnAppendInThePlainRenamesWindowIsKeptAndReported) {
    class PlainRenames final : public ForwardingFileSystem {
    public:
        void Rename(const fs::path& from, const fs::path& to, const fs::path& spill) override {
            if (const auto race = races.find(++renames); race != races.end()) {
                const std::string bytes = race->second.second;
                (race->second.first ? RenameWindow::beforeRename : RenameWindow::beforeClaim) =
                    [bytes](const fs::path& name) { Append(name, bytes); };
            }
            RenameWithoutReplacing(from, to, spill, RenameWindow::Refuse, RenameWindow::Plain);
        }
        bool SwapIn(const fs::path&, const fs::path&, const fs::path&) override { return false; }

        // By the number of the rename: whether the name is claimed yet, and what is appended.
        std::map<int, std::pair<bool, std::string>> races;
        int renames = 0;
    };
    const fs::path kept = folder / ".zorvane-notes.txt.kept";
    const fs::path kept2 = folder / ".zorvane-notes.txt.kept2";
    struct RaceCase {
        const char* name;
        std::map<int, std::pair<bool, std::string>> races;
        int code;
        std::map<fs::path, std::string> after;  // besides the older backup
        std::vector<fs::path> named;
    };
    // Renames: 1 the source aside, 2 the new text onto the name; undoing, 3 the new text off it,
    // 4 the source back.
    const RaceCase cases[] = {
        {"onto the name claimed for the new text",
         {{2, {true, "line 1\n"}}},
         20002,
         {{source, text}, {kept, "line 1\n"}},
         {kept}},
        {"onto the name claimed for the new text and for the source's return",
         {{2, {true, "line 1\n"}}, {4, {true, "line 2\n"}}},
         20002,
         {{source, text}, {kept, "line 1\n"}, {kept2, "line 2\n"}},
         {kept, kept2}},
        {"onto the free name before the new text claims it",
         {{2, {false, "line 1\n"}}},
         80,
         {{source, "line 1\n"}, {aside, text}},
         {aside}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        PlainRenames files;
        files.races = c.races;
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), c.code);
        auto after = c.after;
        after[backup] = "older backup";
        Names names;
        for (const auto& [path, bytes] : after) {
            EXPECT_EQ(test::ReadFile(path), bytes) << path;
            names.push_back(path.filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folder.Names(), names);
        for (const auto& path : c.named)
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        RenameWindow::beforeClaim = nullptr;
        RenameWindow::beforeRename = nullptr;
    }
}

// A full disk in the instant of the rename onto the name: the copy of what a `>>` wrote into the
// name claimed for the new text fails. The undo deletes the new text, found as it was written,
// and the copy is made in the room it left; where even that fails, the message names the name
// and how many bytes were lost, and no empty kept file is left. The source is back either way.
class FullDiskAtTheCopy final : public ForwardingFileSystem {
public:
    // The name the line goes under, and how many writes after it fail for lack of space.
    FullDiskAtTheCopy(std::string line, int failing) : line_(std::move(line)), failing_(failing) {}
    void Rename(const fs::path& from, const fs::path& to, const fs::path& spill) override {
        // The second rename puts the new text under the name.
        if (++renames_ == 2) {
            RenameWindow::beforeRename = [this](const fs::path& name) {
                Append(name, line_);
                full_ = failing_;
            };
        }
        RenameWithoutReplacing(from, to, spill, RenameWindow::Refuse, RenameWindow::Plain,
                               SystemClaim, this);
    }
    void Write(FileHandle& file, const char* data, std::size_t n) override {
        if (full_ > 0) {
            --full_;
            throw SystemError(ENOSPC);
        }
        ForwardingFileSystem::Write(file, data, n);
    }
    bool SwapIn(const fs::path&, const fs::path&, const fs::path&) override { return false; }

private:
    std::string line_;
    int failing_;
    int full_ = 0;
    int renames_ = 0;
};

TEST_F(SurvivalTest, AnAppendAFullDiskCannotCopyIsKeptInTheRoomTheUndoMakes) {
    const std::string line = "their line\n";
    const fs::path kept = folder / ".zorvane-notes.txt.kept";
    struct FullCase {
        const char* name;
        int failing;  // writes that fail once the line is in
        bool whole;   // the line is kept under `kept`
    };
    const FullCase cases[] = {
        {"the first copy fails", 1, true},
        {"the copy fails again after the undo", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        FullDiskAtTheCopy files(line, c.failing);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), kSourceChanged)
            << message;
        RenameWindow::beforeRename = nullptr;
        EXPECT_EQ(test::ReadFile(source), text);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        // The line is under the name it was written to, with how many bytes it had.
        EXPECT_NE(message.find(source.string() + " в это время"), std::string::npos) << message;
        if (c.whole) {
            EXPECT_EQ(test::ReadFile(kept), line);
            EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
            EXPECT_EQ(folder.Names(), (Names{".zorvane-notes.txt.kept", "notes.bak", "notes.txt"}));
        } else {
            EXPECT_NE(message.find("(11 байт)"), std::string::npos) << message;
            EXPECT_EQ(message.find(kept.string()), std::string::npos) << message;
            EXPECT_EQ(folder.Names(), kBoth);
        }
    }
}

// On a volume without a swap, someone creates the source's name in the instant it is free,
// between the two renames: neither the new text nor the source can take it back, and the message
// says where the source is. The older backup stays, and no later conversion of the newcomer
// destroys the source: each is refused, naming both files, until the user has moved it.
TEST_F(SurvivalTest, WhenTheSourceCannotGoBackTheMessageSaysWhereItIs) {
    class Intruder final : public ForwardingFileSystem {
    public:
        void Rename(const fs::path& from, const fs::path& to, const fs::path& spill) override {
            ForwardingFileSystem::Rename(from, to, spill);
            if (++renames == 1)
                test::WriteFile(from, "intruder");
        }
        bool SwapIn(const fs::path&, const fs::path&, const fs::path&) override { return false; }

    private:
        int renames = 0;
    };
    Reset();
    Intruder files;
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), 80);
    const fs::path aside = folder / ".zorvane-notes.txt.old";
    EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
    EXPECT_EQ(message.rfind("I/O error 80", 0), 0u) << message;
    EXPECT_EQ(test::ReadFile(aside), text);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(test::ReadFile(source), "intruder");
    EXPECT_EQ(folder.Names(), (Names{".zorvane-notes.txt.old", "notes.bak", "notes.txt"}));
    for (bool keep : {true, false}) {
        std::string again;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), keep); }, &again), 80);
        // Now nothing tells which text is the source: both files are named, and what to do.
        EXPECT_EQ(again.rfind("I/O error 80. ", 0), 0u) << again;
        EXPECT_NE(again.find(aside.string()), std::string::npos) << again;
        EXPECT_NE(again.find(source.string()), std::string::npos) << again;
        EXPECT_NE(again.find("может быть исходный текст"), std::string::npos) << again;
        EXPECT_EQ(test::ReadFile(aside), text);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        EXPECT_EQ(test::ReadFile(source), "intruder");
    }
}

// The early refusals never touch the older backup: only a complete new text replaces it.
TEST_F(SurvivalTest, TheOlderBackupStaysWhenTheSourceCannotBeRead) {
    if (const auto why = test::Lacking({test::Feature::SpecialFiles}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct EarlyCase {
        const char* name;
        void (*make)(const fs::path&);
        int code;
    };
    const EarlyCase cases[] = {
        {"missing", [](const fs::path&) {}, 2},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, 5},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 5},
        {"unreadable",
         [](const fs::path& p) {
             test::WriteFile(p, "secret");
             ::chmod(p.c_str(), 0200);
         },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.code == 5 && std::string_view(c.name) == "unreadable" && !test::PermissionsApply())
            continue;
        Reset();
        fs::remove(source);
        c.make(source);
        EXPECT_EQ(ErrorCode([&] { Convert(source, SystemFileSystem(), false); }), c.code);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
        ::chmod(source.c_str(), 0600);
        fs::remove_all(source);
        EXPECT_EQ(folder.Names(), Names{"notes.bak"});
    }
}

// A file shared with a group stays readable by it.
TEST_F(SurvivalTest, TheNewTextKeepsTheSourcesGroup) {
    // Volumes without permission bits give every file the group of their mount.
    if (const auto why = test::Lacking({test::Feature::PermissionBits}); !why.empty())
        GTEST_SKIP() << why;
    std::vector<gid_t> groups(64);
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    gid_t other = static_cast<gid_t>(-1);
    if (::geteuid() == 0) {
        other = ::getegid() == 1 ? 2 : 1;
    } else {
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getegid())
                other = groups[i];
    }
    if (other == static_cast<gid_t>(-1))
        GTEST_SKIP() << "the user belongs to no group but the primary one";
    Reset();
    ASSERT_EQ(::chown(source.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(source.c_str(), 0660), 0);
    Convert(source, SystemFileSystem(), true);
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(test::ReadFile(source), converted);
}

// A file of another user that a program of that user holds open and writes numbered lines into
// every few milliseconds, converted back to back by this user (a member of its group), who can
// have no lease on it. ZORVANE_OTHERS_FILE names it; tools/race-other-user.sh sets it up as root
// and tells the writer to stop by creating ZORVANE_OTHERS_FILE.stop, and the writer says it has
// stopped with ZORVANE_OTHERS_FILE.done. Every line must be in some file of the folder.
TEST(RealRaceTest, AnotherUsersWriterHoldingTheFileLosesNothing) {
    const char* where = std::getenv("ZORVANE_OTHERS_FILE");
    if (!where || !*where)
        GTEST_SKIP() << "ZORVANE_OTHERS_FILE names no file of another user";
    const fs::path source = where;
    const char* setting = std::getenv("ZORVANE_ROUNDS");
    const int rounds = setting ? std::atoi(setting) : 100;
    std::map<int, int> codes;
    for (int round = 0; round < rounds; ++round) {
        std::string message;
        const int code = ErrorCode([&] { Convert(source, SystemFileSystem(), false); }, &message);
        ++codes[code];
        // Once converted the file is this user's own, with a lease: "Ok !" is right then, as
        // the writer still writes into the first backup.
        EXPECT_TRUE(code == kBackupKept || code == kFileExists || code == kSourceChanged ||
                    code == kAttributesNotCarried || code == 32 || code == 5 ||
                    (code == 0 && codes.size() > 1))
            << code << " " << message;
        if (code == kFileExists || code == kBackupKept) {
            // Told the backup may still be written: as the user does, move it away.
            fs::rename(source.parent_path() / "notes.bak",
                       source.parent_path() / ("moved-" + std::to_string(round) + ".bak"));
        }
        ::usleep(20000);
    }
    test::WriteFile(fs::path(source.string() + ".stop"), "");
    for (int i = 0; i < 500 && !fs::exists(source.string() + ".done"); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fs::exists(source.string() + ".done"));
    const int last = std::atoi(test::ReadFile(source.string() + ".done").c_str());
    int lost = 0;
    for (int i = 0; i < last; ++i) {
        if (!InSomeFile(source.parent_path(), "\nlogger " + std::to_string(i) + "\n")) {
            ++lost;
            ADD_FAILURE() << "line " << i << " lost";
        }
    }
    std::string outcome;
    for (const auto& [code, n] : codes)
        outcome += " " + std::to_string(code) + ":" + std::to_string(n);
    std::printf("%d rounds, %d lines, %d lost; outcomes%s\n", rounds, last, lost, outcome.c_str());
}

// Real volumes that cannot refuse to replace and have no swap: a folder on a FUSE FAT mount,
// named by ZORVANE_FAT_FOLDER, and one on a FUSE exFAT mount, by ZORVANE_EXFAT_FOLDER
// (tools/test.sh mounts both as root before it drops privileges).
class RealVolumeTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Fuse, RealVolumeTest,
                         ::testing::Values("ZORVANE_FAT_FOLDER", "ZORVANE_EXFAT_FOLDER"),
                         [](const auto& info) {
                             return std::string(info.param) == "ZORVANE_FAT_FOLDER" ? "Fat"
                                                                                    : "ExFat";
                         });

TEST_P(RealVolumeTest, Converts) {
    const char* where = std::getenv(GetParam());
    if (!where || !*where)
        GTEST_SKIP() << GetParam() << " names no folder on such a volume";
    const fs::path folder = fs::path(where) / ("conv" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "notes.txt";
    const fs::path backup = folder / "notes.bak";
    const std::string text = test::NoiseText(kB + 77, 3);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        test::WriteFile(source, text);
        test::WriteFile(backup, "older backup");
        // A file written a moment ago: renaming it there may move its write time to FAT's
        // two seconds, which is no other program's doing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Without a lease (a user not the owner of the mount's files) a program may have held
        // the file open for writing: the backup, where its bytes went, is kept and that said.
        const bool guarded = LeasesWork(folder / "probe");
        const bool kept = keep || !guarded;
        try {
            Convert(source, SystemFileSystem(), keep);
            EXPECT_TRUE(keep || guarded) << "the backup went without a guard against writers";
        } catch (const IoError& e) {
            EXPECT_FALSE(keep || guarded) << e.what();
            EXPECT_EQ(e.code(), kBackupKept) << e.what();
        }
        EXPECT_EQ(test::ReadFile(source), Recoded(text));
        EXPECT_EQ(fs::exists(backup), kept);
        if (kept) {
            EXPECT_EQ(test::ReadFile(backup), text);
        }
        EXPECT_EQ(test::TempFolder::NamesIn(folder), (kept ? kBoth : Names{"notes.txt"}));
        fs::remove(source);
        fs::remove(backup);
    }
    // The volume's own refusal, then a `>>` onto the claimed name before the plain rename: its
    // bytes come back through the placeholder the rename replaced, and a file made on the name
    // is not replaced.
    const fs::path from = folder / "ours";
    const fs::path spill = folder / "notes.kept";
    test::WriteFile(from, "ours");
    RenameWindow::beforeRename = [](const fs::path& name) { Append(name, "their line\n"); };
    std::string message;
    EXPECT_EQ(ErrorCode(
                  [&] {
                      RenameWithoutReplacing(from, source, spill, SystemNoReplaceRename,
                                             RenameWindow::Plain);
                  },
                  &message),
              20002);
    RenameWindow::beforeRename = nullptr;
    EXPECT_NE(message.find(spill.string()), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(source), "ours");
    EXPECT_EQ(test::ReadFile(spill), "their line\n");
    test::WriteFile(from, "ours again");
    EXPECT_EQ(ErrorCode([&] { SystemFileSystem().Rename(from, source, spill); }), 80);
    EXPECT_EQ(test::ReadFile(source), "ours");
    EXPECT_EQ(test::ReadFile(from), "ours again");
    EXPECT_EQ(test::TempFolder::NamesIn(folder), (Names{"notes.kept", "notes.txt", "ours"}));
    fs::remove_all(folder);
}

// A full volume in the instant of the rename onto the name: the line a `>>` wrote into the name
// claimed for the new text finds no room to be copied into, until the undo deletes the new text.
TEST_P(RealVolumeTest, AnAppendOnAFullVolumeIsKeptInTheRoomTheUndoMakes) {
    const char* where = std::getenv(GetParam());
    if (!where || !*where)
        GTEST_SKIP() << GetParam() << " names no folder on such a volume";
    const fs::path folder = fs::path(where) / ("full" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "notes.txt";
    const fs::path backup = folder / "notes.bak";
    const fs::path kept = folder / ".zorvane-notes.txt.kept";
    const fs::path filler = folder / "filler";
    const std::string text = test::NoiseText(kB + 77, 5);
    const std::string line = "their line\n";
    test::WriteFile(source, text);
    test::WriteFile(backup, "older backup");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    class Filling final : public ForwardingFileSystem {
    public:
        Filling(std::string line, fs::path filler)
            : line_(std::move(line)), filler_(std::move(filler)) {}
        void Rename(const fs::path& from, const fs::path& to, const fs::path& spill) override {
            if (++renames_ == 2) {
                RenameWindow::beforeRename = [this](const fs::path& name) {
                    Append(name, line_);
                    Fill();
                };
            }
            RenameWithoutReplacing(from, to, spill, SystemNoReplaceRename, RenameWindow::Plain,
                                   SystemClaim, this);
        }

    private:
        // Writes until the volume takes no byte more.
        void Fill() {
            const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            const std::string block(1 << 16, 'f');
            for (std::size_t n = block.size(); n > 0; n /= 2) {
                while (::write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
                }
            }
            ::fsync(fd);
            ::close(fd);
        }
        std::string line_;
        fs::path filler_;
        int renames_ = 0;
    };
    Filling files(line, filler);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), kSourceChanged)
        << message;
    RenameWindow::beforeRename = nullptr;
    ASSERT_TRUE(fs::exists(filler)) << "the volume was never full";
    fs::remove(filler);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    EXPECT_EQ(test::ReadFile(kept), line);
    EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
    EXPECT_EQ(test::TempFolder::NamesIn(folder),
              (Names{".zorvane-notes.txt.kept", "notes.bak", "notes.txt"}));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zorvane
