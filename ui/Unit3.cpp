#include "ui/Unit3.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <utility>

#include "rtf/CodePages.h"
#include "rtf/RtfReader.h"
#include "ui/Handler.h"
#include "ui/NativePath.h"
#include "ui/PlainTextView.h"
#include "ui/ToolkitError.h"
#include "ui/Unit1.h"
#include "ui/ViewKeys.h"
#include "ui/Words.h"

vcl::FormReference<TForm3> Form3;

namespace {

// What a screen reader calls the box that shows the file.
const QString kBoxName = QStringLiteral("Содержимое файла");

QString Summary(const QString& sizeText, const QString& encoding) {
    const QString verdict = encoding != QLatin1String("Fail")
                                ? QStringLiteral("Распознанная кодировка ") + encoding
                                : QStringLiteral("Кодировка не распознана");
    return QStringLiteral("* ") + sizeText + QStringLiteral(" байт. ") + verdict +
           QStringLiteral(". *");
}

// The line below a file shown in part: past the bytes the viewer reads, or those of an RTF file
// its reader stopped at.
QString PartNotice(qint64 shown, qint64 size) {
    return QStringLiteral("* Показаны первые ") + QString::number(shown) + u' ' + BytesWord(shown) +
           QStringLiteral(" из ") + QString::number(size) + u' ' + BytesWord(size) +
           QStringLiteral(". *");
}

struct LeadingPart {
    QByteArray bytes;
    qint64 fileSize;
};

// A file that cannot be opened leaves the boxes as they were; once it is open, the plain text
// shown last goes before the new bytes come in, so that one file's bytes are held at a time.
LeadingPart ReadLeadingPart(const QString& path, PlainTextView* lastText) {
    QFile file;
    if (!OpenForReading(file, path)) {
        throw ToolkitError(
            ("Cannot open file " + QDir::toNativeSeparators(ReadablePath(path))).toStdString());
    }
    lastText->setText({}, {});
    LeadingPart part{file.read(kViewLimit), file.size()};
    if (file.error() != QFileDevice::NoError) {
        throw ToolkitError("Failed to Load Stream");
    }
    return part;
}

// Plain text is shown byte for byte in the system's 8-bit code page, as RTF that names none.
CodePage SystemCodePage() {
#ifdef Q_OS_WIN
    const auto decode = [](QByteArrayView byte) { return win::Decode(win::kAnsiCodePage, byte); };
#else
    QStringDecoder decode(("windows-" + QByteArray::number(rtf::SystemCodePage())).constData());
    if (!decode.isValid()) {
        throw ToolkitError("Failed to Load Stream");
    }
#endif
    CodePage page;
    for (int byte = 0; byte < 256; ++byte) {
        const char bits = char(byte);
        const QString character = decode(QByteArrayView(&bits, 1));
        page[byte] = character.size() == 1 ? character[0].unicode() : u'\uFFFD';
    }
    return page;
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
void LoadRtf(QTextEdit* box, const LeadingPart& part) {
    auto* document = new QTextDocument(box);
    document->setDefaultFont(box->font());
    const auto show = qScopeGuard([box, document] { ShowDocument(box, document); });
    // The reader bounds what Qt would take long to lay out by the lines of this box.
    RtfLimits limits;
    limits.lineWidth = box->contentsRect().width() - 2 * document->documentMargin();
    qsizetype shown = 0;
    try {
        shown = ReadRtf(part.bytes, *document, limits);
    } catch (const RtfError&) {
        throw ToolkitError("Failed to Load Stream");
    }
    if (shown < part.fileSize) {
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
        end.insertText(PartNotice(shown, part.fileSize));
    }
}

// The box keeps the bytes, one a character.
void LoadPlainText(PlainTextView* box, LeadingPart part) {
    const CodePage page = SystemCodePage();
    const qsizetype shown = part.bytes.size();
    QString tail = shown < part.fileSize ? u'\n' + PartNotice(shown, part.fileSize) : QString();
    box->setText(std::move(part.bytes), page, std::move(tail));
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
    TakeViewKeys(RichEdit1);
    RichEdit1->setAccessibleName(kBoxName);
    Memo1 = new PlainTextView(this);
    Memo1->setGeometry(RichEdit1->geometry());
    Memo1->setAccessibleName(kBoxName);
    Memo1->hide();
    BitBtn1 = new QPushButton(QStringLiteral("Выход"), this);
    BitBtn1->setGeometry(104, 224, 89, 25);
    BitBtn1->setAutoDefault(false);

    connect(BitBtn1, &QPushButton::clicked, this, vcl::Handler(this, &TForm3::ExitForm));
    OnActivate = [this] { First(); };
}

void TForm3::First() {
    setWindowTitle(QStringLiteral("Файл : ") + Form1->ShortName);
    const QString summary = Summary(Form1->SizeText, Form1->Encoding);
    Label1->move(50 - summary.length() / 2, Label1->y());
    Label1->setText(summary);
    Label1->adjustSize();
    // Whatever the load does, the keys go to the text, not to the button last pressed.
    const auto focus = qScopeGuard([this] { Box()->setFocus(); });
    LeadingPart part = ReadLeadingPart(Form1->FilePath, Memo1);
    const bool rtf = part.bytes.startsWith("{\\rtf");
    RichEdit1->setVisible(rtf);
    Memo1->setVisible(!rtf);
    if (rtf) {
        LoadRtf(RichEdit1, part);
    } else {
        LoadPlainText(Memo1, std::move(part));
    }
}

QWidget* TForm3::Box() const {
    return Memo1->isHidden() ? static_cast<QWidget*>(RichEdit1) : Memo1;
}

void TForm3::ExitForm() {
    close();
}
