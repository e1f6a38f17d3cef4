// Places in a document's text as values: TextPos (a line and a column, both from 0), Selection
// (the anchor, the cursor and the selection kind, as the view keeps it) and OrderedSelection
// (its ends in document order). The view, the command control, the handlers and painting pass
// these.
#pragma once

#include <cstdint>

namespace varn {

class TEXTSTREAM;

// Selection kinds shared by the view, the command control, the editing operations and the
// clipboard.
enum SelectionKind : uint32_t {
    kSelectNone = 0,
    kSelectStream = 1,
    kSelectWord = 2, // widened to a stream selection when normalised
    kSelectLines = 3,
    kSelectColumn = 4,
};

struct TextPos {
    uint64_t line = 0;
    uint64_t column = 0;
    friend bool operator==(const TextPos&, const TextPos&) = default;
    // Document order: by line, then by column.
    friend bool operator<(const TextPos& a, const TextPos& b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
};

// A selection with its corners in order: start never after end. A lines selection has both
// columns at the cursor's column; a column block has the smaller column at start.
struct OrderedSelection {
    TextPos start;
    TextPos end;
    uint32_t kind = kSelectNone;
};

// The cursor and the other end of the selection (the anchor), with the selection kind.
struct Selection {
    TextPos anchor;
    TextPos cursor;
    uint32_t kind = kSelectNone;
    friend bool operator==(const Selection&, const Selection&) = default;

    // Nothing selected (or a selection of that kind just starting) at one place.
    static Selection At(TextPos at, uint32_t kind = kSelectNone) { return {at, at, kind}; }

    // The selection as commands and painting use it: the kind is kSelectNone, kSelectStream,
    // kSelectLines or kSelectColumn, with the corners in order (both at the cursor when nothing
    // is selected). A word selection is widened to the word ends the stream finds (none: not
    // widened) and answered as a stream selection; a stream selection with equal ends is none,
    // a column block of no width is a lines selection.
    OrderedSelection Normalised(TEXTSTREAM* words = nullptr) const;
};

} // namespace varn
