// The normalisation of a Selection into its ordered corners (view/textpos.h), which the command
// control answers its handlers and the view paints. Word selections are widened through the
// text stream they are given.
#include "view/textpos.h"

#include "text/textstream.h"

namespace varn {

OrderedSelection Selection::Normalised(TEXTSTREAM* words) const {
    OrderedSelection r{cursor, cursor, kSelectNone};
    switch (kind) {
    case kSelectStream:
    case kSelectWord: {
        if (anchor < cursor)
            r.start = anchor;
        else
            r.end = anchor;
        if (kind == kSelectWord && words) {
            r.start.column = words->WordLeft(r.start.line, r.start.column);
            r.end.column = words->WordRight(r.end.line, r.end.column);
        }
        if (r.start == r.end)
            r.start = r.end = cursor;
        else
            r.kind = kSelectStream;
        break;
    }
    case kSelectLines:
        r.start.line = anchor.line < cursor.line ? anchor.line : cursor.line;
        r.end.line = anchor.line < cursor.line ? cursor.line : anchor.line;
        r.kind = kSelectLines;
        break;
    case kSelectColumn:
        r.start.line = anchor.line < cursor.line ? anchor.line : cursor.line;
        r.end.line = anchor.line < cursor.line ? cursor.line : anchor.line;
        r.start.column = anchor.column < cursor.column ? anchor.column : cursor.column;
        r.end.column = anchor.column < cursor.column ? cursor.column : anchor.column;
        r.kind = r.start.column == r.end.column ? kSelectLines : kSelectColumn;
        break;
    default:
        break;
    }
    return r;
}

} // namespace varn
