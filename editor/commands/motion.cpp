// The Move and Select commands: the motion engine (targets by amount, to the ends, by column
// runs, by the window's edges) with the one selection rule every move follows, the plain cursor
// moves, the absolute and relative moves and the selection commands. The command table calls them.
#include "commands/handlers.h"

#include "config/config.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

namespace {

// Moves up (direction -1) or down (+1) over the run of lines that show the same character in
// the column, at most 10 lines; one line when the neighbour differs.
uint64_t ColumnMove(TEXTSTREAM* stream, uint64_t line, uint64_t column, int direction) {
    uint64_t last = LastLine(stream);
    if (direction < 0 ? line == 0 : line >= last) return line;
    char here = stream->CharAt(line, column);
    uint64_t moved = 0;
    while (moved < 10) {
        uint64_t next = direction < 0 ? line - moved - 1 : line + moved + 1;
        if (stream->CharAt(next, column) != here) break;
        ++moved;
        if (direction < 0 ? next == 0 : next >= last) break;
    }
    if (moved == 0) moved = 1;
    return direction < 0 ? line - moved : line + moved;
}

struct VisibleArea {
    uint64_t firstLine, firstColumn, lastLine, lastColumn;
};

VisibleArea GetVisibleArea(VIEW* view) {
    int64_t v[4] = {0, 0, 0, 0};
    view->GetVisibleArea(&v[0], &v[1], &v[2], &v[3]);
    for (int64_t& x : v)
        if (x < 0) x = 0;
    return {uint64_t(v[0]), uint64_t(v[1]), uint64_t(v[2]), uint64_t(v[3])};
}

uint64_t TargetLine(TEXTSTREAM* stream, const Selection& c, const VisibleArea& area,
                    int64_t target) {
    uint64_t line;
    switch (target) {
    case kMoveToStart:
        line = 0;
        break;
    case kMoveToEnd:
        line = LastLine(stream);
        break;
    case kMoveColumnBack:
        line = ColumnMove(stream, c.cursor.line, c.cursor.column, -1);
        break;
    case kMoveColumnForward:
        line = ColumnMove(stream, c.cursor.line, c.cursor.column, +1);
        break;
    case kMoveWindowStart:
        line = area.firstLine;
        break;
    case kMoveWindowEnd:
        line = area.lastLine;
        break;
    default:
        line = AddClamped(c.cursor.line, target);
        break;
    }
    uint64_t last = LastLine(stream);
    return line > last ? last : line;
}

uint64_t TargetColumn(TEXTSTREAM* stream, const Selection& c, uint64_t line,
                      const VisibleArea& area, int64_t target) {
    switch (target) {
    case kMoveToStart:
        return 0;
    case kMoveToEnd:
        return stream->LineLength(line);
    case kMoveColumnBack:
        return stream->WordLeft(line, c.cursor.column);
    case kMoveColumnForward:
        return stream->WordRight(line, c.cursor.column);
    case kMoveWindowStart:
        return area.firstColumn;
    case kMoveWindowEnd:
        return area.lastColumn;
    default:
        return AddClamped(c.cursor.column, target);
    }
}

// A move's column on its line: never the second cell of a wide character, so that typing and
// deleting there take the character whole; off it towards the move's direction (to its start
// for moves that have none). A column block keeps its columns exactly, cutting a wide character
// at its edges as it cuts a tab.
uint64_t CursorColumn(TEXTSTREAM* stream, uint64_t line, uint64_t column, int direction,
                      uint32_t kind) {
    if (kind == kSelectColumn) return column;
    return stream->CharacterColumn(line, column, direction);
}

// The selection rule of every move: a select mode starts a selection at the old cursor or
// extends the one there is; the drop mode ends it; otherwise nothing stays selected.
void MoveTo(VIEW* view, TEXTSTREAM* stream, const Selection& old, uint64_t line, uint64_t column,
            int direction, uint32_t mode) {
    Selection moved = Selection::At({line, column});
    if (old.kind == kSelectNone) {
        if (mode & (kMoveSelectColumn | kMoveSelectStream)) {
            moved.kind = (mode & kMoveSelectColumn) ? kSelectColumn : kSelectStream;
            moved.anchor = old.cursor;
        }
    } else if (!(mode & kMoveDropSelection)) {
        moved.kind = old.kind;
        moved.anchor = old.anchor;
    }
    moved.cursor.column = CursorColumn(stream, line, column, direction, moved.kind);
    if (moved.kind == kSelectNone) moved.anchor = moved.cursor;
    view->SetCursor(moved, (mode & kMoveLock) != 0);
}

} // namespace

void MovePage(_COMMANDCONTROL* control, TEXTSTREAM* stream, int sign, uint32_t mode) {
    if (!stream) return;
    int64_t lines = control->view->PageLines();
    MoveCursor(control, stream, sign * lines, 0, mode | kMoveLock);
}

void DoMoveUp(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    OrderedSelection s = control->GetSelection();
    uint64_t line = c.cursor.line;
    if (s.kind != kSelectNone && s.start.line != c.cursor.line)
        line = s.start.line;
    else if (line > 0)
        --line;
    const uint64_t wanted = control->WantedColumn(c.cursor);
    PlaceCursor(control->view, line, stream->CharacterColumn(line, wanted, 0));
    control->NoteVerticalMove(wanted, control->view->GetCursor().cursor);
}

void DoMoveDown(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    OrderedSelection s = control->GetSelection();
    if (s.kind != kSelectNone && s.end.line != c.cursor.line) {
        const uint64_t wanted = control->WantedColumn(c.cursor);
        PlaceCursor(control->view, s.end.line, stream->CharacterColumn(s.end.line, wanted, 0));
        control->NoteVerticalMove(wanted, control->view->GetCursor().cursor);
    } else {
        MoveCursor(control, stream, 1, 0, kMoveDropSelection);
    }
}

void DoMoveLeft(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    OrderedSelection s = control->GetSelection();
    if (s.kind == kSelectStream)
        PlaceCursor(control->view, s.start.line, s.start.column);
    else if (s.kind == kSelectColumn)
        PlaceCursor(control->view, c.cursor.line,
                    stream->CharacterColumn(c.cursor.line, s.start.column, -1));
    else
        PlaceCursor(control->view, c.cursor.line,
                    stream->CharacterColumn(c.cursor.line,
                                            c.cursor.column > 0 ? c.cursor.column - 1 : 0, -1));
}

void DoMoveRight(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    OrderedSelection s = control->GetSelection();
    if (s.kind == kSelectStream)
        PlaceCursor(control->view, s.end.line, s.end.column);
    else if (s.kind == kSelectColumn)
        PlaceCursor(control->view, c.cursor.line,
                    stream->CharacterColumn(c.cursor.line, s.end.column, 1));
    else
        PlaceCursor(control->view, c.cursor.line,
                    stream->CharacterColumn(c.cursor.line, AddClamped(c.cursor.column, 1), 1));
}

void MoveByArguments(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args,
                     uint32_t mode) {
    const char* line = Arg(args, 1);
    if (!line) return;
    const char* column = Arg(args, 2);
    int64_t lines = ParseValue(line, kZeroTerminated, nullptr);
    int64_t columns = column ? ParseValue(column, kZeroTerminated, nullptr) : 0;
    MoveCursor(control, stream, lines, columns, mode);
}

void MoveToArguments(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args,
                     uint32_t mode) {
    const char* lineText = Arg(args, 1);
    if (!stream || !lineText) return;
    const char* columnText = Arg(args, 2);
    int64_t lineValue = ParseValue(lineText, kZeroTerminated, nullptr);
    uint64_t line = lineValue < 0 ? 0 : uint64_t(lineValue);
    uint64_t last = LastLine(stream);
    if (line > last) line = last;
    uint64_t column;
    if (columnText) {
        int64_t value = ParseValue(columnText, kZeroTerminated, nullptr);
        column = value < 0 ? 0 : uint64_t(value);
    } else {
        column = stream->LineIndent(line);
    }
    MoveTo(control->view, stream, control->view->GetCursor(), line, column, 0, mode);
}

void StartSelection(_COMMANDCONTROL* control, uint32_t kind) {
    Selection c = control->view->GetCursor();
    control->view->SetCursor(Selection::At(c.cursor, kind), false);
}

void DoSelectAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    uint64_t last = LastLine(stream);
    control->view->SetCursor({{last, stream->LineLength(last)}, {0, 0}, kSelectStream}, false);
}

void DoUnselect(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    Selection c = control->view->GetCursor();
    if (c.kind == kSelectNone) return;
    uint64_t column = c.cursor.column;
    if (stream) column = stream->CharacterColumn(c.cursor.line, column, 0);
    PlaceCursor(control->view, c.cursor.line, column);
}

} // namespace varn::handlers

namespace varn {

void MoveCursor(_COMMANDCONTROL* control, TEXTSTREAM* stream, int64_t lineTarget,
                int64_t columnTarget, uint32_t mode) {
    if (!stream || !control || !control->view) return;
    using namespace handlers;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    VisibleArea area = GetVisibleArea(view);
    uint64_t line = TargetLine(stream, c, area, lineTarget);
    // A move that keeps the column (a relative one of no columns) aims at the run's column.
    const bool keepsColumn = columnTarget == 0;
    uint64_t column = keepsColumn ? control->WantedColumn(c.cursor)
                                  : TargetColumn(stream, c, line, area, columnTarget);
    // A relative move goes off a wide character the way it went; the others land on its start.
    bool relative = columnTarget != kMoveToStart && columnTarget != kMoveToEnd &&
                    columnTarget != kMoveColumnBack && columnTarget != kMoveColumnForward &&
                    columnTarget != kMoveWindowStart && columnTarget != kMoveWindowEnd;
    int direction = relative && columnTarget > 0 ? 1 : 0;
    MoveTo(view, stream, c, line, column, direction, mode);
    if (keepsColumn) control->NoteVerticalMove(column, view->GetCursor().cursor);
}

} // namespace varn
