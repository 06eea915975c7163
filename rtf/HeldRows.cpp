#include "HeldRows.h"

#include <algorithm>
#include <utility>

namespace rtf {
namespace {

// What a nested row holds back until its end: past it, what it held is laid out as it came, its
// cells a column each.
constexpr std::size_t kMaxHeldEvents = 4096;
constexpr qsizetype kMaxHeldCharacters = 64 << 10;

}  // namespace

HeldRows::HeldRows(LayOut layOut) : layOut_(std::move(layOut)) {
    heldRows_.fill(-1);
}

// A nested row's event, and where the rows it stands in begin: there their definitions go.
void HeldRows::Hold(Held event, int depth) {
    for (int level = 2; level <= depth; ++level) {
        if (heldRows_[std::size_t(level)] < 0) {
            heldRows_[std::size_t(level)] = int(held_.size());
            held_.push_back({Held::Kind::DefineNested, {}, {}, {}, level, {}});
        }
    }
    heldCharacters_ += event.text.size();
    held_.push_back(std::move(event));
    if (held_.size() >= kMaxHeldEvents || heldCharacters_ >= kMaxHeldCharacters) {
        Release();
    }
}

// The row's definition goes before its cells; the rows nested in its cells that never ended
// end with it. Once no nested row is open, what was held is laid out.
void HeldRows::EndRow(const RowDefinition& row, int depth) {
    if (const int start = heldRows_[std::size_t(depth)]; start >= 0) {
        held_[std::size_t(start)].row = row;
    }
    std::fill(heldRows_.begin() + depth, heldRows_.end(), -1);
    if (heldRows_[2] < 0) {
        Release();
    }
}

// A row never ended is laid out as far as it came, without a definition of its own.
void HeldRows::Release() {
    if (held_.empty()) {
        return;
    }
    std::vector<Held> held = std::move(held_);
    held_.clear();
    heldRows_.fill(-1);
    heldCharacters_ = 0;
    for (Held& event : held) {
        layOut_(event);
    }
}

}  // namespace rtf
