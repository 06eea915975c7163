// Measures the main window against what it stands on, side by side in one run, and prints the
// ratios: a 256 MiB conversion through "Dos-Win" (check, progress bar, close, new detection; the
// pause skipped through the clock seam) against the core alone with a counting step; and the
// program's start to its shown main window against a bare Qt window, offscreen.
//
//   ui_bench [folder]     (the 512 MiB of files go to folder or a temporary one)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "app/Application.h"
#include "app/RuntimeFolder.h"
#include "app/SessionBus.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "ui/NativePath.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"

namespace {

using bench::Die;
using bench::Median;

constexpr qint64 kTextSize = qint64{256} << 20;
constexpr int kConversionRounds = 3;
constexpr int kStartRounds = 15;

// "Съешь же ещё этих мягких французских булок, да выпей чаю." in the DOS code page, CR LF.
QByteArray DosLine() {
    return QByteArray::fromHex(
        "91eaa5e8ec20a6a520a5e9f120ede2a8e520acefa3aaa8e520e4e0a0ade6e3a7e1aaa8e520a1e3abaeaa2c20"
        "a4a020a2ebafa5a920e7a0ee2e0d0a");
}

void WriteText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Die("cannot create " + path);
    }
    const QByteArray line = DosLine();
    const QByteArray block = line.repeated((1 << 20) / line.size() + 1).left(1 << 20);
    for (qint64 written = 0; written < kTextSize; written += block.size()) {
        if (file.write(block) != block.size()) {
            Die("cannot write " + path);
        }
    }
}

double CoreSeconds(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    std::uint64_t steps = 0;
    zorvane::ConversionFiles files =
        zorvane::OpenConversion(NativePath(path), zorvane::SystemFileSystem());
    zorvane::RecodeFile(files, zorvane::DosToWin, [&steps] { ++steps; });
    zorvane::CloseConversion(files, true);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (steps != static_cast<std::uint64_t>(kTextSize)) {
        Die("the core stepped " + QString::number(steps) + " times");
    }
    return seconds;
}

double WindowSeconds(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    Form1->Button1->click();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (Form1->Encoding != QStringLiteral("Win") || QFileInfo(path).size() != kTextSize) {
        Die("the window's conversion did not finish");
    }
    return seconds;
}

double StartSeconds(const QString& program, const QStringList& arguments = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        Die(program + " did not start and end cleanly");
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The program's session, which the start-up probes inherit, the bare window too: both then
    // start alike, with no run-time folder or bus daemon of Qt's making.
    UseNoBusButTheSessions();
    const RuntimeFolder runtime;
    TApplication application(argc, argv);
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        Die("no folder for the files");
    }
    const QString path = QDir(folder).filePath(QStringLiteral("ui_bench.txt"));
    WriteText(path);

    application.CreateForms();
    Form1->show();
    QCoreApplication::processEvents();
    std::uint64_t fakeNow = 0;
    seams::clock = [&fakeNow] { return fakeNow += 1000; };
    seams::fileDialog = [&path](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    Form1->BtnView->click();
    if (Form1->ProgressBar1->maximum() != 30000) {
        Die("the window did not open the file");
    }

    std::vector<double> core;
    std::vector<double> window;
    for (int round = 0; round < kConversionRounds; ++round) {
        core.push_back(CoreSeconds(path));
        window.push_back(WindowSeconds(path));
    }
    QFile::remove(path);
    QFile::remove(QDir(folder).filePath(QStringLiteral("ui_bench.bak")));

    const QString here = QCoreApplication::applicationDirPath();
    const QString program = here + QStringLiteral("/ui_bench_start_program");
    const QString bare = here + QStringLiteral("/ui_bench_start_bare");
    // The bare window with one caption starts the font system, which any window with text needs
    // and a bare one never does.
    const QStringList caption{QStringLiteral("--caption")};
    StartSeconds(program);  // warm the caches for all three
    StartSeconds(bare);
    StartSeconds(bare, caption);
    std::vector<double> programStart;
    std::vector<double> bareStart;
    std::vector<double> captionStart;
    // The ratios are the rounds' own, side by side in time: the machine's speed drifts between
    // rounds more than the medians of the three apart would show.
    std::vector<double> bareRatios;
    std::vector<double> captionRatios;
    for (int round = 0; round < kStartRounds; ++round) {
        programStart.push_back(StartSeconds(program));
        bareStart.push_back(StartSeconds(bare));
        captionStart.push_back(StartSeconds(bare, caption));
        bareRatios.push_back(programStart.back() / bareStart.back());
        captionRatios.push_back(programStart.back() / captionStart.back());
    }

    const double coreMedian = Median(core);
    const double windowMedian = Median(window);
    const double programMedian = Median(programStart);
    const double bareMedian = Median(bareStart);
    const double captionMedian = Median(captionStart);
    std::printf(
        "conversion of 256 MiB, median of %d: window %.3f s, core alone %.3f s, "
        "ratio %.2f (target <= 1.20)\n",
        kConversionRounds, windowMedian, coreMedian, windowMedian / coreMedian);
    std::printf(
        "start to the shown window, median of %d: program %.1f ms, bare Qt window %.1f ms, "
        "ratio %.2f (the rounds' median; target <= 1.30)\n",
        kStartRounds, programMedian * 1e3, bareMedian * 1e3, Median(bareRatios));
    std::printf(
        "start to the shown window, median of %d: program %.1f ms, bare Qt window with a caption "
        "%.1f ms, ratio %.2f (the rounds' median)\n",
        kStartRounds, programMedian * 1e3, captionMedian * 1e3, Median(captionRatios));
    return 0;
}
