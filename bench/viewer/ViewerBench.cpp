// Measures the viewer's showing of 256 MiB files against what it stands on, side by side in one
// run, and prints the ratios: each large file against a small one of the same kind, and against a
// bare QTextEdit given the same leading part of the file. Peak memory of the whole run follows.
//
//   viewer_bench [folder]     (a 256 MiB file at a time goes to folder or a temporary one)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

namespace {

constexpr qint64 kLargeSize = qint64{256} << 20;
constexpr qint64 kSmallSize = 4 << 10;
constexpr int kRounds = 5;

[[noreturn]] void Die(const QString& what) {
    std::fprintf(stderr, "viewer_bench: %s\n", qPrintable(what));
    std::exit(2);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// Seconds from the call to the window shown, loaded and painted, as the user would see it.
double TimeViewer(const QString& path) {
    Form1->FilePath = path;
    Form1->ShortName = QStringLiteral("bench.txt");
    Form1->SizeText = QString::number(QFileInfo(path).size());
    Form1->Encoding = QStringLiteral("Fail");
    QElapsedTimer timer;
    double seconds = 0;
    QTimer::singleShot(0, Form3, [&] {
        Form3->repaint();
        seconds = timer.nsecsElapsed() / 1e9;
        Form3->ExitForm();
    });
    timer.start();
    Form3->ShowModal();
    return seconds;
}

// The same for a bare QTextEdit of the box's size given the file's leading part as text.
double TimeBareEdit(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Die("cannot read " + path);
    }
    const QByteArray bytes = file.read(kViewLimit);
    QTextEdit edit;
    edit.setFixedSize(273, 185);
    edit.setReadOnly(true);
    edit.setWordWrapMode(QTextOption::WrapAnywhere);  // its fastest: at words it is quadratic
    if (bytes.startsWith("{\\rtf")) {
        edit.setPlainText(QString::fromLatin1(bytes));
    } else {
        edit.setPlainText(QStringDecoder("windows-1251")(bytes));
    }
    edit.show();
    edit.repaint();
    return timer.nsecsElapsed() / 1e9;
}

double Best(const std::function<double()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        times.push_back(run());
    }
    return Median(times);
}

struct Kind {
    const char* name;
    QByteArray head;
    QByteArray unit;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    application.CreateForms();
    QTemporaryDir scratch;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path());
    if (!folder.exists()) {
        Die("no folder " + folder.path());
    }

    // "Съешь же ещё этих мягких французских булок, да выпей чаю." in Windows-1251, CR LF.
    const QByteArray line = QByteArray::fromHex(
        "d1fae5f8fc20e6e520e5f9b820fdf2e8f520ecffe3eae8f520f4f0e0edf6f3e7f1eae8f520e1f3ebeeea2c20"
        "e4e020e2fbefe5e920f7e0fe2e0d0a");
    const std::vector<Kind> kinds = {
        {"text of short lines", {}, line},
        {"one line, no blank in it", {}, QByteArray(1, '\xc6')},
        {"one line of words", {}, line.left(line.size() - 2) + ' '},
        {"zero bytes (sparse)", {}, {}},
        {"RTF, paragraphs", "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 ",
         "\\'d1\\'fa\\'e5\\'f8\\'fc \\b \\'e6\\'e5\\b0  \\'e5\\'f9\\'b8\\par\n"},
    };

    std::printf("viewer_bench: showing the viewer on a file, median of %d, limit %lld bytes\n",
                kRounds, static_cast<long long>(kViewLimit));
    std::printf("%-26s %10s %10s %10s %9s %9s\n", "file", "4 KiB s", "256 MiB s", "bare s",
                "256M/4K", "256M/bare");
    double worst = 0;
    for (const Kind& kind : kinds) {
        const QString small = folder.filePath("small.bench");
        const QString large = folder.filePath("large.bench");
        Make(small, kSmallSize, kind.head, kind.unit);
        Make(large, kLargeSize, kind.head, kind.unit);
        const double smallTime = Best([&] { return TimeViewer(small); });
        const double largeTime = Best([&] { return TimeViewer(large); });
        const double bareTime = Best([&] { return TimeBareEdit(large); });
        worst = std::max(worst, largeTime);
        std::printf("%-26s %10.4f %10.4f %10.4f %9.1f %9.2f\n", kind.name, smallTime, largeTime,
                    bareTime, largeTime / smallTime, largeTime / bareTime);
        QFile::remove(small);
        QFile::remove(large);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("slowest 256 MiB showing: %.3f s; peak memory of the run: %.1f MiB\n", worst,
                usage.ru_maxrss / 1024.0);
    return 0;
}
