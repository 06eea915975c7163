#include "ui/Unit3.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextEdit>

#include <vector>

#include "ui/RtfReader.h"
#ifdef Q_OS_WIN
#include "ui/CodePages.h"
#endif
#include "ui/Unit1.h"

TForm3* Form3 = nullptr;

namespace {

// Qt's wrapping at word boundaries takes time quadratic in the length of a run with no break in
// it (a binary file, a long encoded line); a text holding such a run wraps anywhere instead.
constexpr qsizetype kLongestWord = 512;

QString Summary(const QString& sizeText, const QString& encoding) {
    const QString verdict = encoding != QLatin1String("Fail")
                                ? QStringLiteral("Распознанная кодировка ") + encoding
                                : QStringLiteral("Кодировка не распознана");
    return QStringLiteral("* ") + sizeText + QStringLiteral(" байт. ") + verdict +
           QStringLiteral(". *");
}

QByteArray ReadLeadingPart(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ToolkitError(("Cannot open file " + QDir::toNativeSeparators(path)).toStdString());
    }
    QByteArray bytes = file.read(kViewLimit);
    if (file.error() != QFileDevice::NoError) {
        throw ToolkitError("Failed to Load Stream");
    }
    return bytes;
}

// Plain text is shown in the system's 8-bit code page; off Windows that is the one this
// program's users keep their Windows texts in.
QString SystemCodePageText(QByteArrayView bytes) {
#ifdef Q_OS_WIN
    return win::Decode(win::kAnsiCodePage, bytes);
#else
    QStringDecoder decode("windows-1251");
    if (!decode.isValid()) {
        throw ToolkitError("Failed to Load Stream");
    }
    return decode(bytes);
#endif
}

// Qt looks a character the font lacks up in every other font, at each occurrence: for the control
// bytes of a binary file, which no font has, that takes far longer than the layout. When the font
// has every other character of the text, the controls show as its missing-glyph box instead.
QFont PlainTextFont(QFont font, const QString& text) {
    const QRawFont faces = QRawFont::fromFont(font);
    std::vector<bool> seen(0x10000);
    for (const QChar c : text) {
        if (seen[c.unicode()]) {
            continue;
        }
        seen[c.unicode()] = true;
        if (c.category() != QChar::Other_Control && !faces.supportsCharacter(c)) {
            return font;
        }
    }
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QTextOption::WrapMode WrapModeFor(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWord) {
            return QTextOption::WrapAnywhere;
        }
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// Puts `document` in the box, wrapped as its text allows, and drops the previous one.
void ShowDocument(QTextEdit* box, QTextDocument* document) {
    const QPointer<QTextDocument> previous = box->document();
    previous->clear();  // so that the change of wrapping lays nothing out again
    box->setWordWrapMode(WrapModeFor(document->toPlainText()));
    box->setDocument(document);
    delete previous;  // already gone when it was the box's own
}

// A fresh document for every file, so that no format of the previous one carries over. It goes
// into the box even when the load fails half way, as the old box kept what it had read.
void LoadFile(QTextEdit* box, const QString& path) {
    const QByteArray bytes = ReadLeadingPart(path);
    auto* document = new QTextDocument(box);
    document->setDefaultFont(box->font());
    const auto show = qScopeGuard([box, document] { ShowDocument(box, document); });
    if (bytes.startsWith("{\\rtf")) {
        ReadRtf(bytes, *document);
    } else {
        const QString text = SystemCodePageText(bytes);
        document->setDefaultFont(PlainTextFont(box->font(), text));
        document->setPlainText(text);
    }
}

}  // namespace

TForm3::TForm3(QWidget* mainForm)
    : TForm(QStringLiteral("Просмотр файла"), 295, 258, Placement::MainFormCenter, mainForm) {
    Label1 = new QLabel(QStringLiteral("Инфо :"), this);
    // Sized to its text: 34 x 13 in the face the window was laid out in.
    Label1->move(8, 8);
    Label1->adjustSize();
    // The box is made before the button: the tab order follows the order of making, and Qt's
    // setTabOrder cannot put a scroll area before the widget made just before it.
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setGeometry(8, 32, 273, 185);
    RichEdit1->setReadOnly(true);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit1->setPlainText(QStringLiteral("RichEdit1"));
    BitBtn1 = new QPushButton(QStringLiteral("Выход"), this);
    BitBtn1->setGeometry(104, 224, 89, 25);
    BitBtn1->setAutoDefault(false);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::ExitForm);
    OnActivate = [this] { First(); };
}

void TForm3::First() {
    setWindowTitle(QStringLiteral("Файл : ") + Form1->ShortName);
    const QString summary = Summary(Form1->SizeText, Form1->Encoding);
    Label1->move(50 - summary.length() / 2, Label1->y());
    Label1->setText(summary);
    Label1->adjustSize();
    LoadFile(RichEdit1, Form1->FilePath);
}

void TForm3::ExitForm() {
    close();
}
