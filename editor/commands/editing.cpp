// The editing commands: typing, deleting, joining and splitting lines, indenting, and undo and
// redo, each over a stream, lines or column selection as the selection kind asks. The command
// table calls them; the text stream does the edits.
#include <cstring>

#include "commands/handlers.h"

#include "base/reporter.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

// Deletes a stream selection and answers the cursor at its start; other selections are left.
Cursor DeleteStreamSelection(TEXTSTREAM* stream, const Selection& s, Cursor c) {
    if (s.kind != kSelectStream) return c;
    stream->DeleteRange(s.startLine, s.startColumn, s.endLine, s.endColumn);
    c.line = s.startLine;
    c.column = s.startColumn;
    return c;
}

void DoInsert(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    const char* text = Arg(args, 1);
    if (!stream || !text || !*text) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    uint64_t length = strlen(text);
    if (IsBlock(s.kind)) {
        if (stream->InsertTextInColumn(s.startLine, s.startColumn, s.endLine, text))
            SetBlockColumns(view, AddClamped(s.startColumn, int64_t(length)),
                            AddClamped(s.endColumn, int64_t(length)));
        return;
    }
    control->MarkTyping(stream);
    c = DeleteStreamSelection(stream, s, c);
    if (!IsCancelled() && stream->InsertText(c.line, c.column, text))
        PositionAfterInsert(stream, c.line, c.column, text, &c.line, &c.column);
    PlaceCursor(view, c.line, c.column);
}

void DoOverwrite(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    const char* text = Arg(args, 1);
    if (!stream || !text || !*text) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    if (IsBlock(s.kind)) {
        if (stream->OverwriteCharInColumn(s.startLine, s.startColumn, s.endLine, text[0])) {
            uint64_t start = AddClamped(s.startColumn, 1);
            SetBlockColumns(view, start,
                            start >= s.endColumn ? AddClamped(s.endColumn, 1) : s.endColumn);
        }
        return;
    }
    control->MarkTyping(stream);
    c = DeleteStreamSelection(stream, s, c);
    if (!IsCancelled() && stream->OverwriteChar(c.line, c.column, text[0]))
        c.column = AddClamped(c.column, 1);
    PlaceCursor(view, c.line, c.column);
}

void DoDelete(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    switch (s.kind) {
    case kSelectStream:
        stream->DeleteRange(s.startLine, s.startColumn, s.endLine, s.endColumn);
        PlaceCursor(view, s.startLine, s.startColumn);
        return;
    case kSelectLines:
        stream->DeleteLines(s.startLine, s.endLine);
        PlaceCursor(view, s.startLine, c.column);
        return;
    case kSelectColumn:
        stream->DeleteColumnBlock(s.startLine, s.startColumn, s.endLine, s.endColumn);
        PlaceCursor(view, c.line, s.startColumn);
        return;
    default:
        break;
    }
    if (c.column < stream->LineLength(c.line)) {
        control->MarkTyping(stream);
        stream->DeleteChar(c.line, c.column);
    } else {
        stream->JoinLines(c.line, c.column, c.column);
    }
    PlaceCursor(view, c.line, c.column);
}

namespace {

void BackspaceBlock(TEXTSTREAM* stream, VIEW* view, const Selection& s) {
    bool overwrite = OverwriteMode(view);
    if (s.startColumn > 0) {
        uint64_t left = s.startColumn - 1;
        if (!overwrite) {
            if (stream->DeleteColumnBlock(s.startLine, left, s.endLine, s.startColumn))
                SetBlockColumns(view, left, s.endColumn - 1);
        } else if (stream->BlankColumn(s.startLine, left, s.endLine)) {
            SetBlockColumns(view, left, s.endColumn == s.startColumn ? left : s.endColumn);
        }
        return;
    }
    if (!overwrite && stream->DeleteColumnBlock(s.startLine, 0, s.endLine, 1))
        SetBlockColumns(view, 0, 0);
}

} // namespace

void DoBackspace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    if (s.kind == kSelectStream) {
        stream->DeleteRange(s.startLine, s.startColumn, s.endLine, s.endColumn);
        PlaceCursor(view, s.startLine, s.startColumn);
        return;
    }
    if (IsBlock(s.kind)) {
        BackspaceBlock(stream, view, s);
        return;
    }
    if (c.column == 0) {
        if (c.line == 0) return;
        uint64_t above = c.line - 1;
        uint64_t end = stream->LineLength(above);
        if (stream->JoinLines(above, end, 0)) PlaceCursor(view, above, end);
        return;
    }
    control->MarkTyping(stream);
    uint64_t column = c.column;
    bool done = OverwriteMode(view) ? stream->BlankCharBefore(c.line, c.column, &column)
                                    : stream->BackspaceChar(c.line, c.column, &column);
    PlaceCursor(view, c.line, done ? column : c.column);
}

void DoDeleteLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    PlaceCursor(control->view, c.line, c.column);
    stream->DeleteLines(c.line, c.line);
}

void DoDeleteWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    uint64_t right = stream->WordRight(c.line, c.column);
    if (right > c.column) stream->DeleteRange(c.line, c.column, c.line, right);
    PlaceCursor(control->view, c.line, c.column);
}

void DoBackspaceWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    uint64_t left = stream->WordLeft(c.line, c.column);
    if (left < c.column && !stream->DeleteRange(c.line, left, c.line, c.column)) left = c.column;
    PlaceCursor(control->view, c.line, left);
}

void DoDeleteStartOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    uint64_t column = c.column;
    if (column > 0 && stream->DeleteRange(c.line, 0, c.line, column)) column = 0;
    PlaceCursor(control->view, c.line, column);
}

void DoDeleteEndOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    uint64_t end = stream->LineLength(c.line);
    if (c.column < end) stream->DeleteRange(c.line, c.column, c.line, end);
    PlaceCursor(control->view, c.line, c.column);
}

void DoNewLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    uint64_t column = 0;
    if (stream->SplitLine(c.line, stream->LineLength(c.line), &column))
        PlaceCursor(control->view, c.line + 1, column);
}

void DoSplitLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    c = DeleteStreamSelection(stream, GetSelection(control, c), c);
    uint64_t column = 0;
    if (!IsCancelled() && stream->SplitLine(c.line, c.column, &column))
        PlaceCursor(control->view, c.line + 1, column);
    else
        PlaceCursor(control->view, c.line, c.column);
}

namespace {

// A stream selection becomes a lines selection over the lines it touches; one that ends at
// column 0 of a later line leaves that line out.
Selection StreamToLines(VIEW* view, Selection s) {
    if (s.kind != kSelectStream) return s;
    if (s.endColumn == 0 && s.endLine > s.startLine) --s.endLine;
    Cursor c = GetCursor(view);
    bool cursorAtEnd =
        c.line > c.anchorLine || (c.line == c.anchorLine && c.column > c.anchorColumn);
    uint64_t cursorLine = cursorAtEnd ? s.endLine : s.startLine;
    uint64_t anchorLine = cursorAtEnd ? s.startLine : s.endLine;
    view->SetCursor(cursorLine, c.column, anchorLine, c.column, kSelectLines, false);
    s.kind = kSelectLines;
    s.startColumn = s.endColumn = c.column;
    return s;
}

} // namespace

void DoIndent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = StreamToLines(view, GetSelection(control, c));
    uint64_t column = 0;
    switch (s.kind) {
    case kSelectLines:
        stream->IndentLines(s.startLine, s.endLine);
        return;
    case kSelectColumn:
        if (stream->InsertTabInColumn(s.startLine, s.startColumn, s.endLine, &column) &&
            column > s.startColumn) {
            uint64_t width = column - s.startColumn;
            SetBlockColumns(view, column, AddClamped(s.endColumn, int64_t(width)));
        }
        return;
    default:
        if (stream->InsertTab(c.line, c.column, &column)) PlaceCursor(view, c.line, column);
        return;
    }
}

void DoUnindent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = StreamToLines(view, GetSelection(control, c));
    uint64_t column = 0;
    switch (s.kind) {
    case kSelectLines:
        stream->UnindentLines(s.startLine, s.endLine);
        return;
    case kSelectColumn:
        if (s.startColumn > 0 &&
            stream->BackTabInColumn(s.startLine, s.startColumn, s.endLine, &column) &&
            column < s.startColumn) {
            uint64_t width = s.startColumn - column;
            SetBlockColumns(view, column, s.endColumn - width);
        }
        return;
    default:
        if (stream->BackTab(c.line, c.column, &column)) PlaceCursor(view, c.line, column);
        return;
    }
}

void UndoOrRedo(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool redo) {
    if (!stream) return;
    uint8_t changed = 0;
    uint32_t kind = 0;
    uint64_t line = 0, column = 0, anchorLine = 0, anchorColumn = 0;
    bool answered =
        redo ? stream->Redo(nullptr, &changed, &kind, &line, &column, &anchorLine, &anchorColumn)
             : stream->Undo(nullptr, &changed, &kind, &line, &column, &anchorLine, &anchorColumn);
    if (!answered) return;
    // A position past the end (the text it named was taken away) ends up on the last line.
    uint64_t last = LastLine(stream);
    if (line > last) line = last;
    if (anchorLine > last) anchorLine = last;
    if (kind > kSelectColumn) kind = kSelectNone;
    control->view->SetCursor(line, column, anchorLine, anchorColumn, kind, false);
}

} // namespace varn::handlers
