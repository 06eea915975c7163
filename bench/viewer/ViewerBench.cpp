// Measures the viewer's showing of files of 4 KiB, 16 or 64 MiB and 256 MiB side by side in one
// run, each against what it stands on (reading the part of the file the viewer reads), with the
// peak memory of a process that shows only that file and the bound on it (plain text: the bytes
// shown and a quarter more, and 40 MiB; RTF: 160 MiB), beside the figures the viewer had where
// this work began.
//
//   viewer_bench [folder [name]]  (a 256 MiB file at a time goes to folder or a temporary one;
//                                  with a name, only the files whose name holds it)

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "app/Application.h"
#include "app/RuntimeFolder.h"
#include "app/SessionBus.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

namespace {

constexpr qint64 kLargeSize = qint64{256} << 20;
constexpr qint64 kSmallSize = 4 << 10;
constexpr int kRounds = 5;

using bench::Die;
using bench::Median;

// A file of `size` bytes: `head`, then `unit` repeated (cut at the end); a sparse file of zero
// bytes when `unit` is empty.
void Make(const QString& path, qint64 size, const QByteArray& head, const QByteArray& unit) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size()) {
        Die("cannot write " + path);
    }
    if (unit.isEmpty()) {
        if (!file.resize(size)) {
            Die("cannot size " + path);
        }
        return;
    }
    QByteArray chunk;
    while (chunk.size() < (1 << 20)) {
        chunk += unit;
    }
    for (qint64 left = size - head.size(); left > 0; left -= chunk.size()) {
        const QByteArray part = chunk.left(std::min<qint64>(left, chunk.size()));
        if (file.write(part) != part.size()) {
            Die("cannot write " + path);
        }
    }
}

struct Showing {
    double shown = 0;  // seconds to the window shown, loaded and painted
    double whole = 0;  // and to the whole document laid out, as the box is at its end
};

// A showing of the viewer from the call, as the user would see it.
Showing TimeViewer(const QString& path) {
    Form1->FilePath = path;
    Form1->ShortName = QStringLiteral("bench.txt");
    Form1->SizeText = QString::number(QFileInfo(path).size());
    Form1->Encoding = QStringLiteral("Fail");
    QElapsedTimer timer;
    Showing showing;
    QTimer::singleShot(0, Form3, [&] {
        Form3->repaint();
        showing.shown = timer.nsecsElapsed() / 1e9;
        if (Form3->Box() == Form3->RichEdit1) {
            // Qt lays out what is not shown yet on a timer; asking for the size finishes it.
            (void)Form3->RichEdit1->document()->documentLayout()->documentSize();
        }
        showing.whole = timer.nsecsElapsed() / 1e9;
        Form3->ExitForm();
    });
    timer.start();
    Form3->ShowModal();
    return showing;
}

// The same for what the showing stands on: reading the part of the file the viewer reads (the
// box for plain text keeps the bytes and decodes only what it lays out).
double TimeRead(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Die("cannot read " + path);
    }
    const QByteArray bytes = file.read(kViewLimit);
    return bytes.isEmpty() ? 0 : timer.nsecsElapsed() / 1e9;
}

// The process's own peak, read where a process started from this one does not inherit the
// peak of its parent (as getrusage's does across fork and exec).
double PeakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        Die("no /proc/self/status");
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    Die("no VmHWM in /proc/self/status");
}

double Best(const std::function<double()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        times.push_back(run());
    }
    return Median(times);
}

// One file of the run, with the viewer's time and peak where this work began: from its README
// table, where 4 KiB of any kind took at most 0.003 s and 26 MiB; the rows it left out, and the
// times of the two RTF files known by their peak, from a run of this benchmark on that code; for
// the letters written as \'hh, from a run before the reader stopped searching its held bytes
// again at each one. The documents made whole (`make`) are the long and hostile ones the viewer
// cut or took long over: a book it ended at its 2,407th paragraph, 100,000 rows at the 4,351st
// (their figures of that cut document from a run of this benchmark), and two hostile shapes
// (their times and peaks as first reported, but for the time of the smaller one and the peak of
// the deep groups, from that run).
struct Case {
    const char* name;
    QByteArray head;
    QByteArray unit;
    qint64 size;
    double startSeconds;
    double startPeak;
    std::function<QByteArray()> make = {};
};

constexpr qint64 kMiB = 1 << 20;

// Russian words in the forms a word processor writes them: \uN and the Windows-1251 byte.
QByteArray Escaped(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        QStringEncoder one("windows-1251");
        const QByteArray byte = one(QStringView(&c, 1));
        out += "\\u" + QByteArray::number(c.unicode()) + "\\'" +
               QByteArray::number(static_cast<unsigned char>(byte.at(0)), 16);
    }
    return out;
}

const QStringList& Words() {
    static const QStringList words =
        QStringLiteral(
            "губерний сельского хозяйства земля крестьяне уезд волость помещик урожай хлеб поле "
            "дорога река город деревня народ война мир время история")
            .split(u' ');
    return words;
}

// A book as a word processor saves it: 3,684 paragraphs of some 435 letters, 1.6 M in all,
// each numbered, the last "3684.".
QByteArray Book() {
    QByteArray out =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 "
        "Times New Roman;}}\\f0\\fs24\n";
    std::uint32_t seed = 1;
    for (int paragraph = 1; paragraph <= 3684; ++paragraph) {
        QString text = QString::number(paragraph) + QStringLiteral(". ");
        while (text.size() < 435) {
            seed = seed * 1664525 + 1013904223;
            text += Words()[int(seed >> 16) % Words().size()] + u' ';
        }
        out += "\\pard\\plain\\f0\\fs24 " + Escaped(text.left(435)) + "\\par\n";
    }
    return out + "}";
}

// 100,000 rows of three cells, each row defined anew as writers do.
QByteArray Rows() {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0\n";
    const QByteArray word = Escaped(QStringLiteral("Строка "));
    for (int row = 1; row <= 100000; ++row) {
        const QByteArray number = QByteArray::number(row);
        out +=
            "\\trowd\\trgaph108\\trleft-108\\cellx3000\\cellx6000\\cellx9000\\pard\\plain"
            "\\intbl\\f0 " +
            number + "\\cell " + word + number + "\\cell " + QByteArray::number(row * 7 % 1000) +
            "\\cell\\row\n";
    }
    return out + "\\pard\\plain " + Escaped(QStringLiteral("Конец таблицы.")) + "\\par}";
}

// Hostile: every stretch of `size` bytes has a format of its own.
QByteArray EveryStretchItsFormat(qint64 size) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl";
    for (int font = 0; font < 64; ++font) {
        out += "{\\f" + QByteArray::number(font) + "\\fcharset204 Font" + QByteArray::number(font) +
               ";}";
    }
    out += "}{\\colortbl;";
    for (int color = 1; color < 256; ++color) {
        out += "\\red" + QByteArray::number(color) + "\\green" +
               QByteArray::number(color * 7 % 256) + "\\blue" +
               QByteArray::number(color * 13 % 256) + ";";
    }
    out += "}\n";
    for (int i = 0; out.size() < size - 64; ++i) {
        out += "\\cf" + QByteArray::number(i % 251) + "\\cb" + QByteArray::number(i % 241) +
               "\\fs" + QByteArray::number(12 + i % 127) + "\\f" + QByteArray::number(i % 61) +
               "\\b" + QByteArray::number(i / 7 % 2) + "\\i" + QByteArray::number(i / 11 % 2) +
               " ab ";
    }
    return out + "}";
}

// Hostile: 64 tab stops, then groups 250 deep, again and again.
QByteArray TabsThenDepth(qint64 size) {
    QByteArray unit = "\\pard";
    for (int tab = 1; tab <= 64; ++tab) {
        unit += "\\tx" + QByteArray::number(tab * 100);
    }
    unit += ' ' + QByteArray(250, '{') + "x" + QByteArray(250, '}') + "\\par\n";
    QByteArray out = "{\\rtf1\\ansi ";
    out += unit.repeated((size - out.size() - 1) / unit.size());
    return out + "}";
}

std::vector<Case> Cases() {
    // "Съешь же ещё этих мягких французских булок, да выпей чаю." in Windows-1251, CR LF.
    const QByteArray line = QByteArray::fromHex(
        "d1fae5f8fc20e6e520e5f9b820fdf2e8f520ecffe3eae8f520f4f0e0edf6f3e7f1eae8f520e1f3ebeeea2c20"
        "e4e020e2fbefe5e920f7e0fe2e0d0a");
    const QByteArray words = line.left(line.size() - 2) + ' ';
    const QByteArray letter(1, '\xc6');
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 ";
    const QByteArray paragraph =
        "\\'d1\\'fa\\'e5\\'f8\\'fc \\b \\'e6\\'e5\\b0  \\'e5\\'f9\\'b8\\par\n";
    return {
        {"text of short lines", {}, line, kSmallSize, 0.003, 26},
        // As large as the book below: what RTF costs beside plain text of its size.
        {"text of short lines", {}, line, 13 * kMiB, 0, 0},
        {"text of short lines", {}, line, 64 * kMiB, 0.351, 235},
        {"text of short lines", {}, line, kLargeSize, 0.423, 235},
        {"one line, no blank in it", {}, letter, kSmallSize, 0.003, 26},
        {"one line, no blank in it", {}, letter, 64 * kMiB, 0.298, 218},
        {"one line, no blank in it", {}, letter, kLargeSize, 0.339, 218},
        {"one line of words", {}, words, kSmallSize, 0.003, 26},
        {"one line of words", {}, words, 64 * kMiB, 0.297, 218},
        {"one line of words", {}, words, kLargeSize, 0.404, 218},
        {"zero bytes (sparse)", {}, {}, kSmallSize, 0.003, 26},
        {"zero bytes (sparse)", {}, {}, 64 * kMiB, 0.318, 218},
        {"zero bytes (sparse)", {}, {}, kLargeSize, 0.325, 218},
        {"RTF, paragraphs", rtf, paragraph, kSmallSize, 0.003, 26},
        {"RTF, paragraphs", rtf, paragraph, 16 * kMiB, 0.347, 66},
        {"RTF, paragraphs", rtf, paragraph, kLargeSize, 0.525, 114},
        {"RTF, NULs after the header", "{\\rtf1\\ansi ", {}, 64 * kMiB, 1.282, 358},
        {"RTF, one run of letters", "{\\rtf1\\ansi ", QByteArray(1, 'a'), 64 * kMiB, 1.195, 294},
        {"RTF, letters as \\'hh", "{\\rtf1\\ansi ", "\\'ff", 64 * kMiB, 9.356, 95},
        {"RTF, a book", {}, {}, 0, 0.326, 52, Book},
        {"RTF, 100,000 table rows", {}, {}, 0, 0.159, 53, Rows},
        {"RTF, a format a stretch",
         {},
         {},
         6 * kMiB,
         1.037,
         181,
         [] { return EveryStretchItsFormat(6 * kMiB); }},
        {"RTF, a format a stretch",
         {},
         {},
         64 * kMiB,
         2.3,
         239,
         [] { return EveryStretchItsFormat(64 * kMiB); }},
        {"RTF, tabs, groups 250 deep",
         {},
         {},
         64 * kMiB,
         3.15,
         213,
         [] { return TabsThenDepth(64 * kMiB); }},
    };
}

// The most a showing may take: for plain text, the bytes shown and a quarter more, and what the
// program holds before it shows anything; for RTF, a bound whatever the file holds.
double BoundMiB(const Case& file) {
    if (file.make || file.head.startsWith("{\\rtf")) {
        return 160;
    }
    return 1.25 * double(std::min(file.size, kViewLimit)) / double(1 << 20) + 40;
}

// One showing of one file, in a process of its own so that its peak memory is its own:
// prints the median time and the peak.
int MeasureOne(const QString& path) {
    std::vector<double> shown;
    std::vector<double> whole;
    for (int i = 0; i < kRounds; ++i) {
        const Showing showing = TimeViewer(path);
        shown.push_back(showing.shown);
        whole.push_back(showing.whole);
    }
    std::printf("%.6f %.6f %.1f\n", Median(shown), Median(whole), PeakMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's session, which the runs of one file each inherit.
    UseNoBusButTheSessions();
    const RuntimeFolder runtime;
    TApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--one") {
        application.CreateForms();
        return MeasureOne(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir scratch;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path());
    if (!folder.exists()) {
        Die("no folder " + folder.path());
    }

    // Only the files whose name holds this, where one is given.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    std::printf(
        "viewer_bench: showing the viewer on a file until painted, and until laid out whole (as "
        "at its end), median of %d; the viewer reads %lld bytes at most; peak: of both; "
        "\"before\": where this work began\n",
        kRounds, static_cast<long long>(kViewLimit));
    std::printf("%-26s %9s %9s %9s %9s %6s %9s %9s %9s %10s\n", "file", "size", "viewer s",
                "whole s", "read s", "ratio", "peak MiB", "bound MiB", "before s", "before MiB");
    double worst = 0;
    for (const Case& file : Cases()) {
        if (!QString::fromLatin1(file.name).contains(only)) {
            continue;
        }
        const QString path = folder.filePath("view.bench");
        if (file.make) {
            const QByteArray bytes = file.make();
            Make(path, bytes.size(), bytes, {});
        } else {
            Make(path, file.size, file.head, file.unit);
        }
        const qint64 size = QFileInfo(path).size();
        QProcess one;
        one.start(QCoreApplication::applicationFilePath(), {"--one", path});
        if (!one.waitForFinished(-1) || one.exitCode() != 0) {
            Die("the measuring process failed: " +
                QString::fromLocal8Bit(one.readAllStandardError()));
        }
        const QList<QByteArray> figures = one.readAllStandardOutput().trimmed().split(' ');
        const double time = figures.value(0).toDouble();
        const double whole = figures.value(1).toDouble();
        const double peak = figures.value(2).toDouble();
        const double base = Best([&] { return TimeRead(path); });
        worst = std::max(worst, time);
        const bool large = size >= (1 << 20);
        // A file added since has no figures from before.
        const QByteArray before =
            file.startSeconds > 0
                ? QString::asprintf("%9.3f %10.0f", file.startSeconds, file.startPeak).toLatin1()
                : QString::asprintf("%9s %10s", "-", "-").toLatin1();
        std::printf("%-26s %5lld %s %9.4f %9.4f %9.4f %6.1f %9.1f %9.0f %s%s\n", file.name,
                    static_cast<long long>(large ? (size + kMiB / 2) >> 20 : size >> 10),
                    large ? "MiB" : "KiB", time, whole, base, time / base, peak, BoundMiB(file),
                    before.constData(), peak > BoundMiB(file) ? "  over" : "");
        QFile::remove(path);
    }
    std::printf("slowest showing: %.3f s\n", worst);
    return 0;
}
