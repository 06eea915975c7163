// Measures the conversion core against standard tools on the same files, side by side in one run,
// and prints the ratios and the conversion's peak memory.
//
//   core_bench [folder]     (the files, about 1.3 GiB in all, go to folder or a temporary one)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Checksum.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/Detection.h"
#include "core/IoError.h"

namespace fs = std::filesystem;
using namespace zorvane;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kTextSize = 256 * kMiB;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "core_bench: %s\n", what.c_str());
    std::exit(2);
}

class Random {
public:
    std::uint32_t Next(std::uint32_t n) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ % n);
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// DOS code page positions of the Cyrillic letters; ASCII passes.
std::string Dos(std::u32string_view text) {
    std::string out;
    for (char32_t u : text) {
        if (u >= 0x410 && u <= 0x43F) {
            out.push_back(static_cast<char>(0x80 + (u - 0x410)));
        } else if (u >= 0x440 && u <= 0x44F) {
            out.push_back(static_cast<char>(0xE0 + (u - 0x440)));
        } else if (u == 0x401 || u == 0x451) {
            out.push_back(static_cast<char>(u == 0x401 ? 0xF0 : 0xF1));
        } else {
            out.push_back(static_cast<char>(u));
        }
    }
    return out;
}

char32_t Capital(char32_t u) {
    return u == 0x451 ? 0x401 : u >= 0x430 ? u - 0x20 : u;
}

const std::u32string_view kWords[] = {
    U"и",      U"в",      U"не",         U"на",       U"что",       U"он",       U"с",
    U"как",    U"это",    U"по",         U"но",       U"они",       U"к",        U"у",
    U"мы",     U"за",     U"вы",         U"так",      U"же",        U"от",       U"всё",
    U"было",   U"ещё",    U"уже",        U"когда",    U"время",     U"человек",  U"дело",
    U"жизнь",  U"день",   U"рука",       U"работа",   U"слово",     U"место",    U"лицо",
    U"друг",   U"глаз",   U"вопрос",     U"дом",      U"сторона",   U"страна",   U"мир",
    U"случай", U"голова", U"ребёнок",    U"сила",     U"конец",     U"вид",      U"система",
    U"часть",  U"город",  U"отношение",  U"женщина",  U"деньги",    U"земля",    U"машина",
    U"вода",   U"отец",   U"проблема",   U"час",      U"право",     U"нога",     U"решение",
    U"дверь",  U"образ",  U"история",    U"говорить", U"знать",     U"стать",    U"видеть",
    U"хотеть", U"идти",   U"думать",     U"спросить", U"ответить",  U"понимать", U"сказать",
    U"жить",   U"новый",  U"большой",    U"хороший",  U"последний", U"русский",  U"старый",
    U"тёплый", U"съёмка", U"объяснение", U"щётка",    U"шёпот",     U"юность",   U"яблоко",
    U"цифра",  U"чай",    U"Москва",     U"Ёлкин",    U"Петербург",
};

// A DOS-coded Russian text: sentences of words, punctuation, CR LF lines of about 70 bytes and
// an empty line between paragraphs.
void WriteRussianText(const fs::path& path, std::uint64_t size) {
    std::vector<std::string> words;
    std::vector<std::string> capitalised;
    for (auto w : kWords) {
        words.push_back(Dos(w));
        std::u32string c(w);
        c[0] = Capital(c[0]);
        capitalised.push_back(Dos(c));
    }
    const char* const ends[] = {".", ".", ".", "!", "?", "..."};
    const char* const marks[] = {",", ",", ",", ";", ":", " -"};
    Random random;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        Die("cannot create " + path.string());
    std::string chunk;
    std::string line;
    std::uint64_t written = 0;
    bool sentenceStart = true;
    int sentencesLeft = 5;
    while (written < size) {
        const std::size_t w = random.Next(static_cast<std::uint32_t>(words.size()));
        std::string word = sentenceStart ? capitalised[w] : words[w];
        sentenceStart = false;
        if (random.Next(9) == 0)
            word += marks[random.Next(6)];
        if (random.Next(8) == 0) {
            word += ends[random.Next(6)];
            sentenceStart = true;
            --sentencesLeft;
        }
        if (line.size() + 1 + word.size() > 72) {
            chunk += line;
            chunk += "\r\n";
            line.clear();
            if (sentencesLeft <= 0 && sentenceStart) {
                chunk += "\r\n";
                sentencesLeft = 3 + static_cast<int>(random.Next(6));
            }
        }
        if (!line.empty())
            line += ' ';
        line += word;
        if (chunk.size() >= kMiB) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
            if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
                Die("write failed");
            written += n;
            chunk.clear();
        }
    }
    ::close(fd);
}

// ASCII lines throughout; the only Cyrillic line is the last.
void WriteAsciiWithLastLineCyrillic(const fs::path& path, std::uint64_t size) {
    const std::string last = Dos(U"Последняя строка - единственная по-русски.\r\n");
    const char* const words[] = {"the", "of", "and", "text", "file",  "line",  "code", "page",
                                 "a",   "to", "in",  "is",   "plain", "ASCII", "only", "here"};
    Random random;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        Die("cannot create " + path.string());
    std::string chunk;
    std::uint64_t written = 0;
    const std::uint64_t body = size - last.size();
    while (written < body) {
        std::string line;
        while (line.size() < 64) {
            line += words[random.Next(16)];
            line += ' ';
        }
        line.back() = '.';
        chunk += line + "\r\n";
        if (chunk.size() >= kMiB || written + chunk.size() >= body) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), body - written));
            if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
                Die("write failed");
            written += n;
            chunk.clear();
        }
    }
    if (::write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size())) {
        Die("write failed");
    }
    ::close(fd);
}

// Reads the whole file with read() in blocks of `block` bytes; the bytes read.
std::uint64_t ReadAll(const fs::path& path, std::size_t block) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        Die("cannot open " + path.string());
    std::vector<char> buffer(block);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), block)) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

// Every timed step starts with nothing left to write back from the steps before it (their
// writes would be flushed during its own sync) and its input in the page cache.
void Prepare(const fs::path& path) {
    ::sync();
    ReadAll(path, kMiB);
}

struct Run {
    double seconds;
    double cpuSeconds;  // user and system: what the process computed, without its waits
    long peakKiB;
};

double CpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a program to its end, its standard output sent to `out` when given.
Run RunProgram(const std::vector<std::string>& argv, const fs::path& out = {}) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        Die("fork failed");
    if (child == 0) {
        if (!out.empty()) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                ::_exit(127);
            ::close(fd);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        Die("wait failed");
    const double seconds = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(argv[0] + " failed");
    return {seconds, CpuSeconds(usage), usage.ru_maxrss};
}

// The conversion as the window runs it, in a process of its own so that its peak memory is its
// own and it is timed as dd is, start to end of a process; prints the steps counted.
int ConvertChild(const fs::path& path, bool toWin) {
    try {
        std::uint64_t steps = 0;
        ConversionFiles files = OpenConversion(path, SystemFileSystem());
        RecodeFile(files, toWin ? DosToWin : WinToDos, [&steps] { ++steps; });
        CloseConversion(files, true);
        std::printf("%llu\n", static_cast<unsigned long long>(steps));
        return 0;
    } catch (const IoError& e) {
        std::fprintf(stderr, "core_bench: %s\n", e.what());
        return 1;
    }
}

struct Conversion {
    double seconds;
    double cpuSeconds;
    long peakKiB;
    std::uint64_t steps;
};

Conversion ConvertInChild(const fs::path& path, bool toWin, const fs::path& report) {
    const Run run =
        RunProgram({"/proc/self/exe", toWin ? "--to-win" : "--to-dos", path.string()}, report);
    unsigned long long steps = 0;
    FILE* f = std::fopen(report.c_str(), "r");
    if (!f || std::fscanf(f, "%llu", &steps) != 1)
        Die("no report from the conversion");
    std::fclose(f);
    fs::remove(report);
    return {run.seconds, run.cpuSeconds, run.peakKiB, steps};
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    const int fa = ::open(a.c_str(), O_RDONLY);
    const int fb = ::open(b.c_str(), O_RDONLY);
    std::vector<char> ba(kMiB);
    std::vector<char> bb(kMiB);
    bool same = fa >= 0 && fb >= 0;
    while (same) {
        const ssize_t na = ::read(fa, ba.data(), kMiB);
        const ssize_t nb = ::read(fb, bb.data(), kMiB);
        if (na != nb || na < 0) {
            same = false;
        } else if (na == 0) {
            break;
        } else {
            same = std::equal(ba.begin(), ba.begin() + na, bb.begin());
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds of the steps compared, one after the other in each, so that every step meets the load
// the others meet; each step's figure is its median.
constexpr int kRounds = 7;

bool missed = false;

void Ratio(const char* name, double value, const char* relation, double target) {
    const bool ok = relation[0] == '<' ? value <= target : value >= target;
    missed = missed || !ok;
    std::printf("%-34s %7.2f   target %s %g   %s\n", name, value, relation, target,
                ok ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::string_view(argv[1]) == "--to-win" || std::string_view(argv[1]) == "--to-dos"))
        return ConvertChild(argv[2], std::string_view(argv[1]) == "--to-win");
    if (argc > 2) {
        std::fprintf(stderr, "usage: core_bench [folder]\n");
        return 2;
    }
    const bool ownFolder = argc < 2;
    const fs::path folder =
        ownFolder ? fs::temp_directory_path() / ("zorvane-bench-" + std::to_string(::getpid()))
                  : fs::path(argv[1]);
    fs::create_directories(folder);
    const fs::path text = folder / "russian.txt";
    const fs::path copy = folder / "copy.txt";
    const fs::path iconvOut = folder / "iconv.txt";
    const fs::path ascii = folder / "ascii.txt";
    const fs::path small = folder / "small.txt";
    const fs::path report = folder / "report";

    std::printf(
        "files in %s; %d rounds of the steps one after the other, each a whole process (but the "
        "detection and its read); before each: sync, then its input read once (page cache "
        "warm); medians\n",
        folder.c_str(), kRounds);
    std::printf("recoded and summed by: %s; sums alone by: %s\n",
                AvailableRecodingSummers().front().name, AvailableSummers().front().name);
    WriteRussianText(text, kTextSize);
    WriteRussianText(small, kTextSize / 16);
    WriteAsciiWithLastLineCyrillic(ascii, kTextSize);

    const auto copyWithDd = [&](const char* blocks) {
        Prepare(text);
        const Run run = RunProgram({"dd", "if=" + text.string(), "of=" + copy.string(), blocks,
                                    "conv=fsync", "status=none"});
        fs::remove(copy);
        return run;
    };
    std::vector<double> dd;
    std::vector<double> ddLarge;
    std::vector<double> iconv;
    std::vector<double> conversion;
    std::vector<double> ratioDd;
    std::vector<double> ratioDdLarge;
    std::vector<double> ratioDdCpu;
    long peakKiB = 0;
    bool sameAsIconv = true;
    for (int round = 0; round < kRounds; ++round) {
        // The text is DOS in even rounds and Windows in odd ones; iconv recodes the DOS text.
        const bool toWin = round % 2 == 0;
        // The three in turn, each round starting one further on, so that none always follows
        // the same one.
        Conversion one{};
        Run blocks64k{};
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
                case 0:
                    blocks64k = copyWithDd("bs=64k");
                    dd.push_back(blocks64k.seconds);
                    break;
                case 1:
                    // dd writes to a free name: the conversion does not remove an older backup.
                    fs::remove(ReplaceExtension(text, ".bak"));
                    Prepare(text);
                    one = ConvertInChild(text, toWin, report);
                    break;
                default:
                    ddLarge.push_back(copyWithDd("bs=1M").seconds);
                    break;
            }
        }
        if (one.steps != kTextSize)
            Die("the step count is not the byte count");
        conversion.push_back(one.seconds);
        peakKiB = std::max(peakKiB, one.peakKiB);
        std::printf("  round %d: dd bs=64k %.3f s, conversion %.3f s, dd bs=1M %.3f s\n", round + 1,
                    dd.back(), one.seconds, ddLarge.back());
        ratioDd.push_back(one.seconds / dd.back());
        ratioDdLarge.push_back(one.seconds / ddLarge.back());
        ratioDdCpu.push_back(one.cpuSeconds / blocks64k.cpuSeconds);
        if (toWin) {
            Prepare(ReplaceExtension(text, ".bak"));
            iconv.push_back(RunProgram({"iconv", "-f", "CP866", "-t", "CP1251",
                                        ReplaceExtension(text, ".bak").string()},
                                       iconvOut)
                                .seconds);
            sameAsIconv = sameAsIconv && SameBytes(text, iconvOut);
        }
    }
    Prepare(small);
    const Conversion little = ConvertInChild(small, true, report);

    // Side by side, a read and a detection in each round, so that both meet the same load.
    Prepare(ascii);
    const auto readOnce = [&] {
        const auto start = Clock::now();
        if (ReadAll(ascii, 64 * 1024) != kTextSize)
            Die("short read");
        return Seconds(start);
    };
    const auto detectOnce = [&] {
        const auto start = Clock::now();
        if (DetectEncoding(ascii, SystemFileSystem()) != "Dos")
            Die("wrong verdict on the detection file");
        return Seconds(start);
    };
    std::vector<double> read;
    std::vector<double> detect;
    std::vector<double> ratioRead;
    for (int round = 0; round < 3 * kRounds; ++round) {
        read.push_back(readOnce());
        detect.push_back(detectOnce());
        ratioRead.push_back(detect.back() / read.back());
    }

    std::printf("\n256 MiB DOS Russian text, DosToWin and back, counting step callback\n");
    std::printf("  conversion (Open/Recode/Close)   %7.3f s  (a process)\n", Median(conversion));
    std::printf("  dd bs=64k conv=fsync             %7.3f s\n", Median(dd));
    std::printf("  dd bs=1M conv=fsync              %7.3f s\n", Median(ddLarge));
    std::printf("  iconv -f CP866 -t CP1251         %7.3f s  (to a file, not synced)\n",
                Median(iconv));
    std::printf("  output identical to iconv's     %7s\n", sameAsIconv ? "yes" : "NO");
    std::printf("256 MiB ASCII, the only Cyrillic line last, %d rounds\n", 3 * kRounds);
    std::printf("  DetectEncoding                   %7.3f s\n", Median(detect));
    std::printf("  read() in 64 KiB blocks          %7.3f s\n", Median(read));
    std::printf("peak resident memory of a conversion process\n");
    std::printf("  256 MiB file                     %7.2f MiB\n", peakKiB / 1024.0);
    std::printf("  16 MiB file                      %7.2f MiB\n\n", little.peakKiB / 1024.0);

    std::printf("ratios: the median of the rounds' own\n");
    Ratio("conversion / dd bs=64k", Median(ratioDd), "<=", 1.1);
    Ratio("conversion / dd bs=1M", Median(ratioDdLarge), "<=", 1.1);
    // What the recoding and the sums add, without the waits for the disk that others share.
    std::printf("%-34s %7.2f   (user and system time; no target)\n", "conversion / dd bs=64k, CPU",
                Median(ratioDdCpu));
    Ratio("iconv / conversion", Median(iconv) / Median(conversion), ">=", 5);
    Ratio("DetectEncoding / read", Median(ratioRead), "<=", 1.2);
    Ratio("peak RSS, MiB (256 MiB file)", peakKiB / 1024.0, "<=", 16);
    if (!sameAsIconv)
        missed = true;

    for (const auto& p : {text, ReplaceExtension(text, ".bak"), iconvOut, ascii, small,
                          ReplaceExtension(small, ".bak")}) {
        fs::remove(p);
    }
    if (ownFolder)
        fs::remove(folder);
    return missed ? 1 : 0;
}
