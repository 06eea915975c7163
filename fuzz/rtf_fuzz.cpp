#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>

#include <cstddef>
#include <cstdint>

#include "rtf/RtfReader.h"

// Fontconfig keeps what it found for a font name until the process ends, as a cache nothing
// points into any more: not ours, and not a leak of the reader's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fonts need an application; the fuzzer's own arguments are not Qt's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rtf_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTextDocument document;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    // The viewer's box, in the dialog font, wrapped at words, with the reader's own bounds.
    const RtfLimits limits;
    try {
        ReadRtf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), document,
                limits);
    } catch (const RtfError&) {
        // Refusing a file is an outcome; only crashes, hangs and leaks are failures.
    }
    // Walk what was built, a refused file's remains included, as the viewer would show it.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            (void)fragment.fragment().charFormat().font();
        }
    }
    // Laid out whole, as the box does as it scrolls: a layout that takes Qt minutes is a hang.
    document.setTextWidth(limits.lineWidth + 2 * document.documentMargin());
    (void)document.documentLayout()->documentSize();
    return 0;
}
