#!/usr/bin/env bash
# One-line mutants of the RTF reader (rtf/), each built and run against the reader's tests. A
# mutant the tests let live is a missing test or a line that does nothing, unless the list names
# it equivalent: then it says why no document can tell it from the reader as it is.
#   tools/mutate-rtf.sh [work folder] [mutant name ...]
# MUTATE_JOBS (default 3) mutants are built and run side by side, each slot in a copy of its own
# that is built once, checked to pass unmutated, and then only rebuilt for the changed file. The
# run fails when any other survives, or a mutant no longer matches its text.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-$top/build-mutants-rtf}
shift || true

# name %% file %% text as it is %% text as the mutant has it [%% equivalent: why]
# (\n stands for a line break)
mutants=$(
    cat <<'EOF'
lower levels not reset %% rtf/Numbering.cpp %%     std::fill(count.counted.begin() + level + 1, count.counted.end(), false); %%     (void)0;
restart ignored %% rtf/Numbering.cpp %%     if (by.restarts[level] && !by.restarted[level]) { %%     if (false) {
restart at every paragraph %% rtf/Numbering.cpp %%         by.restarted[level] = true; %%         (void)0;
each number from the start %% rtf/Numbering.cpp %%     } else if (count.counted[level]) { %%     } else if (false) {
uncounted upper level shown as zero %% rtf/Numbering.cpp %%         const int number = count.counted[of] ? count.numbers[of] : levels[of].start; %%         const int number = count.numbers[of];
upper levels in the level's own style %% rtf/Numbering.cpp %%         label += FormatNumber(number, levels[of].style); %%         label += FormatNumber(number, shown.style);
nothing after the number %% rtf/Numbering.cpp %%     return label + shown.follow; %%     return label;
levelnumbers ignored %% rtf/Numbering.cpp %%     if (numbers) { %%     if (false) {
level text's length ignored %% rtf/Numbering.cpp %%     level.text = text.sliced(1).first(std::min(length, text.size() - 1)).toString(); %%     level.text = text.sliced(1).toString();
places left in their order %% rtf/Numbering.cpp %%         std::ranges::sort(level.places); %%         (void)0;
no leading zero %% rtf/Numbering.cpp %%             return number < 10 ? u'0' + QString::number(number) : QString::number(number); %%             return QString::number(number);
unknown styles as bullets %% rtf/Numbering.cpp %%     return found != std::end(kNfcStyles) ? found->style : NumberStyle::Decimal; %%     return found != std::end(kNfcStyles) ? found->style : NumberStyle::Bullet;
a list text's number shown again %% rtf/ListNumbers.cpp %%     if (!label || label->isEmpty() || listTextSeen_) { %%     if (!label || label->isEmpty()) {
a list text seen nowhere %% rtf/ReaderState.cpp %%                 listTextSeen_ = true; %%                 (void)0;
an empty item without its number %% rtf/ReaderState.cpp %%     if (!paragraphNumbered_ && Shown()) {\n        ShowListNumber(); %%     if (false) {\n        ShowListNumber();
a misplaced level resets the one read %% rtf/ListNumbers.cpp %%             if (enter(Destination::ListDefinition, Destination::Level)) { %%             if (enter(Destination::ListDefinition, Destination::Level) || true) {
level's font ignored %% rtf/ListNumbers.cpp %%         EncodingOf(listRead_.levelFont >= 0 ? header_.FindFont(listRead_.levelFont) : nullptr); %%         EncodingOf(nullptr);
level's private-area symbols kept %% rtf/ListNumbers.cpp %%         const char32_t drawn = encoding.symbols && c >= 0xF020 && c <= 0xF0FF %%         const char32_t drawn = false
override's ls ignored %% rtf/ListNumbers.cpp %%                 listRead_.ls = value; %%                 (void)value;
every lfolevel the first %% rtf/ListNumbers.cpp %%             ++listRead_.overrideLevel; %%             (void)0;
levelfollow ignored %% rtf/ListNumbers.cpp %%                 listRead_.level.follow = value == 1   ? QStringLiteral(" ") %%                 listRead_.level.follow = true ? QStringLiteral(" ")
u in a level text dropped %% rtf/ListNumbers.cpp %%         case Act::Unicode:\n        case Act::UnicodeSkip:\n            ApplyText(word, value); %%         case Act::Unicode:\n        case Act::UnicodeSkip:\n            (void)value;
starred list table skipped %% rtf/ReaderState.cpp %%         case Act::ListTable:\n        case Act::OverrideTable:\n            return from == Destination::Text; %%         case Act::OverrideTable:\n            return from == Destination::Text;
drawing skipped %% rtf/ReaderState.cpp %%             Enter(Destination::Drawing); %%             Enter(Destination::Skip);
drawing's text in the line %% rtf/ReaderState.cpp %%                 destination = Destination::Text;\n                OwnParagraph();\n            }\n            break;\n        case Act::ListTable: %%                 destination = Destination::Text;\n            }\n            break;\n        case Act::ListTable:
starred drawing skipped %% rtf/ReaderState.cpp %%         case Act::Drawing:\n        case Act::ListTable: %%         case Act::ListTable:
uc not clamped %% rtf/ReaderState.cpp %%             state_.unicodeSkip = std::clamp(value, 0, kMaxFallback); %%             state_.unicodeSkip = std::max(value, 0);
a field's mark inherited by its groups %% rtf/ReaderState.cpp %%     state_.field = false; %%     (void)0;
hidden text shown %% rtf/ReaderState.cpp %%     return state_.destination == Destination::Text && !state_.chars.hidden && !state_.chars.deleted; %%     return state_.destination == Destination::Text && !state_.chars.deleted;
skipped groups opening destinations %% rtf/ReaderState.cpp %%     state_.destination = state_.destination == Destination::Text ? destination : Destination::Skip; %%     state_.destination = destination;
a field's word again stacks a field %% rtf/Fields.cpp %%     if (std::exchange(state_.field, true)) { %%     if (std::exchange(state_.field, true) && false) { %% equivalent: the field left below is never looked at again but to be marked shown; only memory tells it, a field a word
field's symbol font not looked up %% rtf/Fields.cpp %%         encoding.symbols = FindSymbolFont(symbol->font); %%         (void)0;
field's size ignored %% rtf/Fields.cpp %%         chars.size = std::clamp(symbol->points * 2, kMinSize, kMaxSize); %%         (void)0;
field's private-area code kept %% rtf/Fields.cpp %%         code -= 0xF000; %%         (void)0;
field's shift-jis read as one code page %% rtf/Fields.cpp %%         encoding = {932, nullptr}; %%         (void)0;
field's result not looked at %% rtf/Fields.cpp %%     if (field.shown) { %%     if (false) {
field's hex read as decimal %% rtf/Fields.cpp %%     const uint code = number.startsWith(u"0x", Qt::CaseInsensitive) %%     const uint code = false
instruction read in a symbol font %% rtf/Fields.cpp %%     if (state_.destination == Destination::FieldInstruction) {\n        encoding.symbols = nullptr; %%     if (false) {\n        encoding.symbols = nullptr;
default symbol font keeps its letters %% rtf/Fields.cpp %%     Encoding encoding = EncodingOf(header_.FontOf(state_.chars)); %%     Encoding encoding = EncodingOf(header_.FontOf(state_.chars));\n    if (state_.chars.font < 0) encoding.symbols = nullptr;
charset ignored %% rtf/FontTables.cpp %%                     font->codePage = CodePageOfCharset(value); %%                     (void)value;
cpg ignored %% rtf/FontTables.cpp %%                 font->codePage = value; %%                 (void)value;
font name not cut %% rtf/FontTables.cpp %%     const qsizetype room = kMaxFontNameLength - font->name.size(); %%     const qsizetype room = text.size();
colour parts carried to the next entry %% rtf/FontTables.cpp %%     colorParts_[0] = colorParts_[1] = colorParts_[2] = 0; %%     (void)0;
an empty colour entry black %% rtf/FontTables.cpp %%                                            : QColor()); %%                                            : QColor(0, 0, 0));
cyrillic charset as western %% rtf/Decoding.cpp %%     {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, %%     {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1252}, {222, 874},
symbol font names in their case %% rtf/SymbolFonts.cpp %%         if (trimmed.compare(QLatin1StringView(font.name), Qt::CaseInsensitive) == 0) { %%         if (trimmed.compare(QLatin1StringView(font.name), Qt::CaseSensitive) == 0) {
symbol code 0xFF not looked up %% rtf/SymbolFonts.cpp %%     return code >= 0x20 && code <= 0xFF ? chars[code - 0x20] : 0; %%     return code >= 0x20 && code < 0xFF ? chars[code - 0x20] : 0; %% equivalent: neither font draws anything at 0xFF, so the table's last entry is 0 as the bound's answer is
a control word eats no blank %% rtf/Tokenizer.cpp %%     if (pos_ < data_.size() && data_[pos_] == ' ') { %%     if (false) {
negative bin taken %% rtf/Tokenizer.cpp %%         if (token.parameter < 0 || token.parameter > data_.size() - pos_) { %%         if (token.parameter > data_.size() - pos_) {
cell edges unbounded %% rtf/TableRows.cpp %%             if (row.cells.size() < kMaxCellEdges) { %%             if (true) { %% equivalent: the sink shows 16 cells of a row at most, so no document tells it; the bound keeps a hostile row's definition, copied to the sink at each change, small
tables nested past the depth's bound %% rtf/Properties.h %%     bool NestedTable() const { return inTable && nesting >= 2 && nesting <= kMaxTableDepth; } %%     bool NestedTable() const { return inTable && nesting >= 2; }
a nested row's definition the outer row's %% rtf/TableRows.cpp %%     RowDefinition& row = nested ? nestedRow_ : row_; %%     RowDefinition& row = row_;
a nested row laid out without its definition %% rtf/HeldRows.cpp %%         held_[std::size_t(start)].row = row; %%         (void)row;
a nested row laid out before the row around it ends %% rtf/HeldRows.cpp %%     if (heldRows_[2] < 0) { %%     if (true) {
a nested row held unbounded %% rtf/HeldRows.cpp %%     if (held_.size() >= kMaxHeldEvents || heldCharacters_ >= kMaxHeldCharacters) { %%     if (false) {
nested tables' characters unbounded %% rtf/DocumentSink.cpp %%     return nestedCharacters_ < limits_.maxNestedCharacters; %%     return true;
a nested table's lines counted once %% rtf/LayoutEstimate.cpp %%         passes_ *= 2; %%         (void)0;
a nested table's width left in its cell %% rtf/LayoutEstimate.cpp %%         widthScale_ = enclosing_.back().widthScale; %%         (void)0;
EOF
)

tests=(ListNumbersTest FieldsTest FontTablesTest TableRowsTest LayoutEstimateTest RtfBoundsTest RtfReaderTest)
configure=()
targets=("${tests[@]}")

passes() {
    local build=$1 log=$2 test
    for test in "${tests[@]}"; do
        if ! timeout 600 "${run_as[@]}" QT_QPA_PLATFORM=offscreen "$build/tests/rtf/$test" \
            -silent >>"$log" 2>&1; then
            echo "$test: $(grep -a -m1 '^FAIL!' "$log" | sed 's/^FAIL!  : //; s/ Compared.*//')"
            return 1
        fi
    done
}

source "$top/tools/mutate-run.sh"
