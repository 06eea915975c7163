#include "rtf/RtfReader.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "Tokenizer.h"
#include "rtf/CodePages.h"

namespace {

// The document is built in one edit block with undo off, whichever way the reading ends.
class Building {
public:
    explicit Building(QTextDocument& document)
        : document_(document), undo_(document.isUndoRedoEnabled()), cursor_(&document) {
        document_.setUndoRedoEnabled(false);
        cursor_.beginEditBlock();
    }
    ~Building() {
        cursor_.endEditBlock();
        document_.setUndoRedoEnabled(undo_);
    }
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;

private:
    QTextDocument& document_;
    bool undo_;
    QTextCursor cursor_;
};

}  // namespace

qsizetype ReadRtf(QByteArrayView data, QTextDocument& document, const RtfLimits& limits) {
    // "{\rtf" and then anything but another letter of the word.
    const QByteArrayView start("{\\rtf");
    if (!data.startsWith(start) ||
        (data.size() > start.size() && rtf::IsLetter(data[start.size()]))) {
        throw RtfError("no RTF header");
    }
    document.clear();
    Building building(document);
    rtf::Header header;
    rtf::DocumentSink sink(document, limits, header);
    rtf::ReaderState state(sink, header, limits.maxDepth, rtf::SystemCodePage());
    rtf::Tokenizer tokens(data);
    const bool ended = state.Read(tokens);
    // The text is decoded in pieces: a bound may drop the last one after the tokens ended.
    return ended && !sink.Dropped() ? data.size() : std::min(tokens.Position(), data.size() - 1);
}
