// The editing commands: typing, deleting, joining and splitting lines, indenting, and undo and
// redo, each over a stream, lines or column selection as the selection kind asks. The command
// table calls them; the text stream does the edits.
#include <algorithm>
#include <cstring>
#include <new>

#include "commands/handlers.h"

#include "base/reporter.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

// Deletes a stream selection and answers the cursor at its start; other selections are left.
Selection DeleteStreamSelection(TEXTSTREAM* stream, const OrderedSelection& s, Selection c) {
    if (s.kind != kSelectStream) return c;
    stream->DeleteRange(s.start.line, s.start.column, s.end.line, s.end.column);
    c.cursor.line = s.start.line;
    c.cursor.column = s.start.column;
    return c;
}

// A cursor that stands on the second cell of a wide character (moves never leave it there, but
// a column block's edge may) edits as if it stood beside the character, towards direction, so
// no edit splits the character's bytes.
namespace {

Selection OffWideCharacter(TEXTSTREAM* stream, Selection c, int direction) {
    c.cursor.column = stream->CharacterColumn(c.cursor.line, c.cursor.column, direction);
    return c;
}

} // namespace

DocumentText::DocumentText(TEXTSTREAM* stream, VIEW* view, const char* utf8) {
    if (!stream || !utf8) return;
    const uint64_t n = strlen(utf8);
    uint64_t needed = 0;
    char32_t refused = 0;
    const TextEncoding encoding = stream->GetEncoding();
    if (!ConvertEncoding(TextEncoding::Utf8, encoding, utf8, n, nullptr, 0, &needed, &refused)) {
        if (view) view->ShowNotification("This document's code page has no such character.");
        return;
    }
    char* out = needed < sizeof small_ ? small_ : new (std::nothrow) char[needed + 1];
    if (!out) return;
    ConvertEncoding(TextEncoding::Utf8, encoding, utf8, n, out, needed, &needed);
    out[needed] = 0;
    text_ = out;
    length_ = needed;
}

DocumentText::~DocumentText() {
    if (text_ && text_ != small_) delete[] text_;
}

void DoInsert(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    VIEW* view = control->view;
    const DocumentText converted(stream, view, Arg(args, 1));
    const char* text = converted.text();
    if (!stream || !text || !*text) return;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    uint64_t length = stream->CellsOf(text, converted.length());
    if (IsBlock(s.kind)) {
        if (stream->InsertTextInColumn(s.start.line, s.start.column, s.end.line, text))
            SetBlockColumns(view, AddClamped(s.start.column, int64_t(length)),
                            AddClamped(s.end.column, int64_t(length)));
        return;
    }
    control->MarkTyping(stream);
    c = OffWideCharacter(stream, DeleteStreamSelection(stream, s, c), 0);
    if (!IsCancelled() && stream->InsertText(c.cursor.line, c.cursor.column, text))
        c.cursor = PositionAfterInsert(stream, c.cursor, text);
    PlaceCursor(view, c.cursor.line, c.cursor.column);
}

void DoOverwrite(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    VIEW* view = control->view;
    const DocumentText converted(stream, view, Arg(args, 1));
    const char* text = converted.text();
    if (!stream || !text || !*text) return;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    // The first character of the text, whole: one byte of a code page, a UTF-8 sequence.
    uint64_t bytes = 1;
    if (stream->GetEncoding() == TextEncoding::Utf8) {
        char32_t ch = 0;
        bytes = DecodeUtf8(reinterpret_cast<const unsigned char*>(text), converted.length(), &ch);
        if (bytes == 0) bytes = 1;
    }
    const uint64_t width = std::max<uint64_t>(1, stream->CellsOf(text, bytes));
    if (IsBlock(s.kind)) {
        bool done = true;
        for (uint64_t line = s.start.line; line <= s.end.line && done && !IsCancelled(); ++line)
            done = stream->OverwriteText(line, s.start.column, text, bytes);
        if (done) {
            uint64_t start = AddClamped(s.start.column, int64_t(width));
            SetBlockColumns(view, start,
                            start >= s.end.column ? AddClamped(s.end.column, 1) : s.end.column);
        }
        return;
    }
    control->MarkTyping(stream);
    c = OffWideCharacter(stream, DeleteStreamSelection(stream, s, c), 0);
    if (!IsCancelled() && stream->OverwriteText(c.cursor.line, c.cursor.column, text, bytes))
        c.cursor.column = AddClamped(c.cursor.column, int64_t(width));
    PlaceCursor(view, c.cursor.line, c.cursor.column);
}

void DoDelete(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    switch (s.kind) {
    case kSelectStream:
        stream->DeleteRange(s.start.line, s.start.column, s.end.line, s.end.column);
        PlaceCursor(view, s.start.line, s.start.column);
        return;
    case kSelectLines:
        stream->DeleteLines(s.start.line, s.end.line);
        PlaceCursor(view, s.start.line, stream->CharacterColumn(s.start.line, c.cursor.column, 0));
        return;
    case kSelectColumn:
        stream->DeleteColumnBlock(s.start.line, s.start.column, s.end.line, s.end.column);
        PlaceCursor(view, c.cursor.line, s.start.column);
        return;
    default:
        break;
    }
    c = OffWideCharacter(stream, c, 0);
    if (c.cursor.column < stream->LineLength(c.cursor.line)) {
        control->MarkTyping(stream);
        stream->DeleteChar(c.cursor.line, c.cursor.column);
    } else {
        stream->JoinLines(c.cursor.line, c.cursor.column, c.cursor.column);
    }
    PlaceCursor(view, c.cursor.line, c.cursor.column);
}

namespace {

void BackspaceBlock(TEXTSTREAM* stream, VIEW* view, const OrderedSelection& s) {
    bool overwrite = OverwriteMode(view);
    if (s.start.column > 0) {
        uint64_t left = s.start.column - 1;
        if (!overwrite) {
            if (stream->DeleteColumnBlock(s.start.line, left, s.end.line, s.start.column))
                SetBlockColumns(view, left, s.end.column - 1);
        } else if (stream->BlankColumn(s.start.line, left, s.end.line)) {
            SetBlockColumns(view, left, s.end.column == s.start.column ? left : s.end.column);
        }
        return;
    }
    if (!overwrite && stream->DeleteColumnBlock(s.start.line, 0, s.end.line, 1))
        SetBlockColumns(view, 0, 0);
}

} // namespace

void DoBackspace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    if (s.kind == kSelectStream) {
        stream->DeleteRange(s.start.line, s.start.column, s.end.line, s.end.column);
        PlaceCursor(view, s.start.line, s.start.column);
        return;
    }
    if (IsBlock(s.kind)) {
        BackspaceBlock(stream, view, s);
        return;
    }
    c = OffWideCharacter(stream, c, 1);
    if (c.cursor.column == 0) {
        if (c.cursor.line == 0) return;
        uint64_t above = c.cursor.line - 1;
        uint64_t end = stream->LineLength(above);
        if (stream->JoinLines(above, end, 0)) PlaceCursor(view, above, end);
        return;
    }
    control->MarkTyping(stream);
    uint64_t column = c.cursor.column;
    bool done = OverwriteMode(view)
                    ? stream->BlankCharBefore(c.cursor.line, c.cursor.column, &column)
                    : stream->BackspaceChar(c.cursor.line, c.cursor.column, &column);
    PlaceCursor(view, c.cursor.line, done ? column : c.cursor.column);
}

void DoDeleteLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    PlaceCursor(control->view, c.cursor.line, c.cursor.column);
    stream->DeleteLines(c.cursor.line, c.cursor.line);
}

void DoDeleteWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    uint64_t right = stream->WordRight(c.cursor.line, c.cursor.column);
    if (right > c.cursor.column)
        stream->DeleteRange(c.cursor.line, c.cursor.column, c.cursor.line, right);
    PlaceCursor(control->view, c.cursor.line, c.cursor.column);
}

void DoBackspaceWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    uint64_t left = stream->WordLeft(c.cursor.line, c.cursor.column);
    if (left < c.cursor.column &&
        !stream->DeleteRange(c.cursor.line, left, c.cursor.line, c.cursor.column))
        left = c.cursor.column;
    PlaceCursor(control->view, c.cursor.line, left);
}

void DoDeleteStartOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    uint64_t column = c.cursor.column;
    if (column > 0 && stream->DeleteRange(c.cursor.line, 0, c.cursor.line, column)) column = 0;
    PlaceCursor(control->view, c.cursor.line, column);
}

void DoDeleteEndOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    uint64_t end = stream->LineLength(c.cursor.line);
    if (c.cursor.column < end)
        stream->DeleteRange(c.cursor.line, c.cursor.column, c.cursor.line, end);
    PlaceCursor(control->view, c.cursor.line, c.cursor.column);
}

void DoNewLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    uint64_t column = 0;
    if (stream->SplitLine(c.cursor.line, stream->LineLength(c.cursor.line), &column))
        PlaceCursor(control->view, c.cursor.line + 1, column);
}

void DoSplitLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Selection c = control->view->GetCursor();
    c = DeleteStreamSelection(stream, control->GetSelection(), c);
    uint64_t column = 0;
    if (!IsCancelled() && stream->SplitLine(c.cursor.line, c.cursor.column, &column))
        PlaceCursor(control->view, c.cursor.line + 1, column);
    else
        PlaceCursor(control->view, c.cursor.line, c.cursor.column);
}

namespace {

// A stream selection becomes a lines selection over the lines it touches; one that ends at
// column 0 of a later line leaves that line out.
OrderedSelection StreamToLines(VIEW* view, OrderedSelection s) {
    if (s.kind != kSelectStream) return s;
    if (s.end.column == 0 && s.end.line > s.start.line) --s.end.line;
    Selection c = view->GetCursor();
    bool cursorAtEnd = c.anchor < c.cursor;
    uint64_t cursorLine = cursorAtEnd ? s.end.line : s.start.line;
    uint64_t anchorLine = cursorAtEnd ? s.start.line : s.end.line;
    view->SetCursor({{anchorLine, c.cursor.column}, {cursorLine, c.cursor.column}, kSelectLines},
                    false);
    s.kind = kSelectLines;
    s.start.column = s.end.column = c.cursor.column;
    return s;
}

} // namespace

void DoIndent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = StreamToLines(view, control->GetSelection());
    uint64_t column = 0;
    switch (s.kind) {
    case kSelectLines:
        stream->IndentLines(s.start.line, s.end.line);
        return;
    case kSelectColumn:
        if (stream->InsertTabInColumn(s.start.line, s.start.column, s.end.line, &column) &&
            column > s.start.column) {
            uint64_t width = column - s.start.column;
            SetBlockColumns(view, column, AddClamped(s.end.column, int64_t(width)));
        }
        return;
    default:
        if (stream->InsertTab(c.cursor.line, c.cursor.column, &column))
            PlaceCursor(view, c.cursor.line, column);
        return;
    }
}

void DoUnindent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = StreamToLines(view, control->GetSelection());
    uint64_t column = 0;
    switch (s.kind) {
    case kSelectLines:
        stream->UnindentLines(s.start.line, s.end.line);
        return;
    case kSelectColumn:
        if (s.start.column > 0 &&
            stream->BackTabInColumn(s.start.line, s.start.column, s.end.line, &column) &&
            column < s.start.column) {
            uint64_t width = s.start.column - column;
            SetBlockColumns(view, column, s.end.column - width);
        }
        return;
    default:
        if (stream->BackTab(c.cursor.line, c.cursor.column, &column))
            PlaceCursor(view, c.cursor.line, column);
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
    control->view->SetCursor({{anchorLine, anchorColumn}, {line, column}, kind}, false);
}

} // namespace varn::handlers
