#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

#include "ui/Form.h"
#include "ui/RtfReader.h"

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
    try {
        ReadRtf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), document);
    } catch (const ToolkitError&) {
        // Refusing a file is an outcome; only crashes, hangs and leaks are failures.
    }
    // Walk what was built, a refused file's remains included, as the viewer would show it.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            (void)fragment.fragment().charFormat().font();
        }
    }
    return 0;
}
