#include "rtf/RtfReader.h"

#include <QTextCursor>
#include <QTextDocument>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "Tokenizer.h"
#include "rtf/ToolkitError.h"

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
    const QByteArrayView header("{\\rtf");
    if (!data.startsWith(header) ||
        (data.size() > header.size() && rtf::IsLetter(data[header.size()]))) {
        throw ToolkitError("Failed to Load Stream");
    }
    document.clear();
    Building building(document);
    rtf::Tables tables;
    rtf::DocumentSink sink(document, limits, tables);
    rtf::ReaderState state(sink, tables, limits.maxDepth);
    rtf::Tokenizer tokens(data);
    state.Read(tokens);
    return sink.Full() ? tokens.Position() : data.size();
}
