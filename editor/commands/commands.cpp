// The command table and every handler: the 158 records with their flags, the ids assigned by
// name, the motion engine shared by the Move commands, and what each command does with the
// view, the document and its text stream. The command control runs the handlers.
#include "commands/commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/reporter.h"
#include "commands/commandcontrol.h"
#include "commands/macro.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "files/files.h"
#include "files/iterate.h"
#include "text/clipbrdw.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn {

namespace {

// ---- Small helpers ----------------------------------------------------------------------

// Argument i (1 onwards), or none when the list is shorter.
const char* Arg(CommandArgs args, size_t i) {
    if (!args) return nullptr;
    for (size_t k = 0; k <= i; ++k)
        if (!args[k]) return nullptr;
    return args[i];
}

void CopyText(char* to, size_t size, const char* from) {
    if (size == 0) return;
    size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) memcpy(to, from, n);
    to[n] = 0;
}

// The view's cursor, anchor and kind.
struct Cursor {
    uint64_t line = 0, column = 0, anchorLine = 0, anchorColumn = 0;
    uint32_t kind = kSelectNone;
};

Cursor GetCursor(VIEW* view) {
    Cursor c;
    c.kind = view->GetCursor(&c.line, &c.column, &c.anchorLine, &c.anchorColumn);
    return c;
}

// The selection as the command control normalises it; the corners default to the cursor.
struct Selection {
    uint32_t kind = kSelectNone;
    uint64_t startLine = 0, startColumn = 0, endLine = 0, endColumn = 0;
};

Selection GetSelection(_COMMANDCONTROL* control, const Cursor& cursor) {
    Selection s;
    s.startLine = s.endLine = cursor.line;
    s.startColumn = s.endColumn = cursor.column;
    s.kind = control->GetSelection(&s.startLine, &s.startColumn, &s.endLine, &s.endColumn);
    return s;
}

// The cursor at a position with nothing selected.
void PlaceCursor(VIEW* view, uint64_t line, uint64_t column, bool follow = false) {
    view->SetCursor(line, column, line, column, kSelectNone, follow);
}

// Gives a lines or column block new start and end columns, keeping its lines and kind. A lines
// block uses the cursor column for both, so only the cursor moves.
void SetBlockColumns(VIEW* view, uint64_t startColumn, uint64_t endColumn) {
    Cursor c = GetCursor(view);
    if (c.kind == kSelectLines) {
        c.column = startColumn;
    } else if (c.column <= c.anchorColumn) {
        c.column = startColumn;
        c.anchorColumn = endColumn;
    } else {
        c.column = endColumn;
        c.anchorColumn = startColumn;
    }
    view->SetCursor(c.line, c.column, c.anchorLine, c.anchorColumn, c.kind, false);
}

bool IsBlock(uint32_t kind) {
    return kind == kSelectLines || kind == kSelectColumn;
}

uint64_t LastLine(TEXTSTREAM* stream) {
    uint64_t count = stream->LineCount();
    return count ? count - 1 : 0;
}

// line + amount, never below 0 and never wrapping past the largest signed value.
uint64_t AddClamped(uint64_t value, int64_t amount) {
    constexpr uint64_t kLimit = uint64_t(INT64_MAX);
    if (amount < 0) {
        uint64_t down = uint64_t(-(amount + 1)) + 1;
        return down >= value ? 0 : value - down;
    }
    uint64_t up = uint64_t(amount);
    if (value >= kLimit || up >= kLimit - value) return kLimit;
    return value + up;
}

bool OverwriteMode(VIEW* view) {
    return view->GetCaretShape() == kCaretOverwrite;
}

// Where the cursor stands after text was inserted at (line, column): text without line feeds
// or tabs takes one column per byte (blanks at a line's end that were not stored still move
// the cursor into virtual space); otherwise the end of the inserted bytes is located again.
void PositionAfterInsert(TEXTSTREAM* stream, uint64_t line, uint64_t column, const char* text,
                         uint64_t* endLine, uint64_t* endColumn) {
    size_t n = strlen(text);
    if (!strpbrk(text, "\r\n\t")) {
        *endLine = line;
        *endColumn = AddClamped(column, int64_t(n));
        return;
    }
    size_t blanks = 0;
    while (blanks < n && text[n - 1 - blanks] == ' ')
        ++blanks;
    uint64_t start = 0;
    if (!stream->PositionToOffset(line, column, &start)) {
        *endLine = line;
        *endColumn = column;
        return;
    }
    stream->OffsetToPosition(start + (n - blanks), endLine, endColumn);
    *endColumn = AddClamped(*endColumn, int64_t(blanks));
}

// The current document and its text stream, each with a reference of its own; both none
// without a document.
struct Document {
    SOURCE* source = nullptr;
    TEXTSTREAM* stream = nullptr;
    explicit Document(VIEW* view) {
        source = static_cast<SOURCE*>(view->QueryInterface("SOURCE"));
        if (source) stream = source->QueryInterface("TEXTSTREAM");
    }
    ~Document() {
        if (stream) stream->Release();
        if (source) source->Release();
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const char* FileName() const {
        const char* name = source ? source->FileName() : nullptr;
        return name ? name : "";
    }
    bool IsModified() const { return stream && stream->IsModified(); }
};

const char* const kUnnamed = "(unnamed)";

// Holds a reference on the view while a close command works: the view may be closed by it.
struct ViewHold {
    VIEW* view;
    explicit ViewHold(VIEW* v) : view(v) { view->Retain(); }
    ~ViewHold() { view->Release(); }
    ViewHold(const ViewHold&) = delete;
    ViewHold& operator=(const ViewHold&) = delete;
};

bool ViewHasDocument(VIEW* view) {
    SOURCE* source = static_cast<SOURCE*>(view->QueryInterface("SOURCE"));
    if (!source) return false;
    source->Release();
    return true;
}

void CloseViewWhenEmpty(VIEW* view) {
    if (!ViewHasDocument(view)) view->Close();
}

// ---- The motion engine ----------------------------------------------------------------------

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

uint64_t TargetLine(TEXTSTREAM* stream, const Cursor& c, const VisibleArea& area, int64_t target) {
    uint64_t line;
    switch (target) {
    case kMoveToStart:
        line = 0;
        break;
    case kMoveToEnd:
        line = LastLine(stream);
        break;
    case kMoveColumnBack:
        line = ColumnMove(stream, c.line, c.column, -1);
        break;
    case kMoveColumnForward:
        line = ColumnMove(stream, c.line, c.column, +1);
        break;
    case kMoveWindowStart:
        line = area.firstLine;
        break;
    case kMoveWindowEnd:
        line = area.lastLine;
        break;
    default:
        line = AddClamped(c.line, target);
        break;
    }
    uint64_t last = LastLine(stream);
    return line > last ? last : line;
}

uint64_t TargetColumn(TEXTSTREAM* stream, const Cursor& c, uint64_t line, const VisibleArea& area,
                      int64_t target) {
    switch (target) {
    case kMoveToStart:
        return 0;
    case kMoveToEnd:
        return stream->LineLength(line);
    case kMoveColumnBack:
        return stream->WordLeft(line, c.column);
    case kMoveColumnForward:
        return stream->WordRight(line, c.column);
    case kMoveWindowStart:
        return area.firstColumn;
    case kMoveWindowEnd:
        return area.lastColumn;
    default:
        return AddClamped(c.column, target);
    }
}

// The selection rule of every move: a select mode starts a selection at the old cursor or
// extends the one there is; the drop mode ends it; otherwise nothing stays selected.
void MoveTo(VIEW* view, const Cursor& old, uint64_t line, uint64_t column, uint32_t mode) {
    uint64_t anchorLine = line, anchorColumn = column;
    uint32_t kind = kSelectNone;
    if (old.kind == kSelectNone) {
        if (mode & (kMoveSelectColumn | kMoveSelectStream)) {
            kind = (mode & kMoveSelectColumn) ? kSelectColumn : kSelectStream;
            anchorLine = old.line;
            anchorColumn = old.column;
        }
    } else if (!(mode & kMoveDropSelection)) {
        kind = old.kind;
        anchorLine = old.anchorLine;
        anchorColumn = old.anchorColumn;
    }
    view->SetCursor(line, column, anchorLine, anchorColumn, kind, (mode & kMoveLock) != 0);
}

// ---- Moves ----------------------------------------------------------------------------------

template <int64_t Line, int64_t Column, uint32_t Mode>
void EngineMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    MoveCursor(control, stream, Line, Column, Mode);
}

template <int Sign, uint32_t Mode>
void PageMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    int64_t lines = control->view->PageLines();
    MoveCursor(control, stream, Sign * lines, 0, Mode | kMoveLock);
}

void DoMoveUp(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    Selection s = GetSelection(control, c);
    uint64_t line = c.line;
    if (s.kind != kSelectNone && s.startLine != c.line)
        line = s.startLine;
    else if (line > 0)
        --line;
    PlaceCursor(control->view, line, c.column);
}

void DoMoveDown(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    Selection s = GetSelection(control, c);
    if (s.kind != kSelectNone && s.endLine != c.line)
        PlaceCursor(control->view, s.endLine, c.column);
    else
        MoveCursor(control, stream, 1, 0, kMoveDropSelection);
}

void DoMoveLeft(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    Selection s = GetSelection(control, c);
    if (s.kind == kSelectStream)
        PlaceCursor(control->view, s.startLine, s.startColumn);
    else if (s.kind == kSelectColumn)
        PlaceCursor(control->view, c.line, s.startColumn);
    else
        PlaceCursor(control->view, c.line, c.column > 0 ? c.column - 1 : 0);
}

void DoMoveRight(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    Cursor c = GetCursor(control->view);
    Selection s = GetSelection(control, c);
    if (s.kind == kSelectStream)
        PlaceCursor(control->view, s.endLine, s.endColumn);
    else if (s.kind == kSelectColumn)
        PlaceCursor(control->view, c.line, s.endColumn);
    else
        PlaceCursor(control->view, c.line, AddClamped(c.column, 1));
}

// Moves by the distances in the arguments (the column may be missing).
template <uint32_t Mode>
void RelativeMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    const char* line = Arg(args, 1);
    if (!line) return;
    const char* column = Arg(args, 2);
    int64_t lines = ParseValue(line, kZeroTerminated, nullptr);
    int64_t columns = column ? ParseValue(column, kZeroTerminated, nullptr) : 0;
    MoveCursor(control, stream, lines, columns, Mode);
}

// Moves to the line and column in the arguments; without a column to the line's indentation.
template <uint32_t Mode>
void AbsoluteMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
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
    MoveTo(control->view, GetCursor(control->view), line, column, Mode);
}

// ---- Selections -----------------------------------------------------------------------------

template <uint32_t Kind> void SelectKind(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Cursor c = GetCursor(control->view);
    control->view->SetCursor(c.line, c.column, c.line, c.column, Kind, false);
}

void DoSelectAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    uint64_t last = LastLine(stream);
    control->view->SetCursor(0, 0, last, stream->LineLength(last), kSelectStream, false);
}

void DoUnselect(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Cursor c = GetCursor(control->view);
    if (c.kind != kSelectNone) PlaceCursor(control->view, c.line, c.column);
}

// ---- Editing --------------------------------------------------------------------------------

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

template <bool IsRedo> void UndoRedo(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    uint8_t changed = 0;
    uint32_t kind = 0;
    uint64_t line = 0, column = 0, anchorLine = 0, anchorColumn = 0;
    bool answered =
        IsRedo ? stream->Redo(nullptr, &changed, &kind, &line, &column, &anchorLine, &anchorColumn)
               : stream->Undo(nullptr, &changed, &kind, &line, &column, &anchorLine, &anchorColumn);
    if (!answered) return;
    // A position past the end (the text it named was taken away) ends up on the last line.
    uint64_t last = LastLine(stream);
    if (line > last) line = last;
    if (anchorLine > last) anchorLine = last;
    if (kind > kSelectColumn) kind = kSelectNone;
    control->view->SetCursor(line, column, anchorLine, anchorColumn, kind, false);
}

// ---- Clipboard ------------------------------------------------------------------------------

template <bool Append> void CutCommand(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    switch (s.kind) {
    case kSelectStream:
        if (stream->CutStream(Append, s.startLine, s.startColumn, s.endLine, s.endColumn))
            PlaceCursor(view, s.startLine, s.startColumn);
        return;
    case kSelectColumn:
        if (stream->CutColumn(Append, s.startLine, s.startColumn, s.endLine, s.endColumn))
            PlaceCursor(view, c.line, s.startColumn);
        return;
    case kSelectLines:
        if (stream->CutLines(Append, s.startLine, s.endLine))
            PlaceCursor(view, s.startLine, c.column);
        return;
    default:
        if (stream->CutLines(Append, c.line, c.line)) PlaceCursor(view, c.line, c.column);
        return;
    }
}

template <bool Append> void CopyCommand(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    switch (s.kind) {
    case kSelectStream:
        stream->CopyStream(Append, s.startLine, s.startColumn, s.endLine, s.endColumn);
        return;
    case kSelectColumn:
        stream->CopyColumn(Append, s.startLine, s.startColumn, s.endLine, s.endColumn);
        return;
    case kSelectLines:
        stream->CopyLines(Append, s.startLine, s.endLine);
        return;
    default:
        view->SetCursor(c.line, c.column, c.line, c.column, kSelectLines, false);
        stream->CopyLines(Append, c.line, c.line);
        return;
    }
}

// The clipboard's text as one line for a block: at most 299 bytes, ending at the first zero
// byte or line end, tabs as spaces.
bool ReadClipLine(char* line, size_t size) {
    line[0] = 0;
    CLIP* clip = OpenClip();
    if (!clip) return false;
    uint64_t n = clip->GetSize();
    if (n > size - 1) n = size - 1;
    clip->Read(0, line, n);
    clip->Release();
    line[n] = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (line[i] == 0 || line[i] == '\r' || line[i] == '\n') {
            line[i] = 0;
            break;
        }
        if (line[i] == '\t') line[i] = ' ';
    }
    return true;
}

void DoPaste(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    if (IsBlock(s.kind)) {
        char text[kMaxPath];
        if (!ReadClipLine(text, sizeof text) || !*text) return;
        uint64_t length = strlen(text);
        if (stream->InsertTextInColumn(s.startLine, s.startColumn, s.endLine, text))
            SetBlockColumns(view, AddClamped(s.startColumn, int64_t(length)),
                            AddClamped(s.endColumn, int64_t(length)));
        return;
    }
    c = DeleteStreamSelection(stream, s, c);
    uint64_t endLine = 0, endColumn = 0;
    uint32_t kind = kSelectNone;
    if (!IsCancelled() && stream->Paste(c.line, c.column, &endLine, &endColumn, &kind))
        view->SetCursor(c.line, c.column, endLine, endColumn, kind, false);
    else
        PlaceCursor(view, c.line, c.column);
}

void DoClip(_COMMANDCONTROL*, TEXTSTREAM*, CommandArgs args) {
    const char* text = Arg(args, 1);
    if (!text) return;
    uint64_t length = strlen(text);
    CLIP* clip = CreateClip(length, kClipStream, 0);
    if (!clip) return;
    if (clip->Write(0, text, length)) clip->Commit();
    clip->Release();
}

void DoToggleInsert(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    VIEW* view = control->view;
    view->SetCaretShape(view->GetCaretShape() == kCaretOverwrite ? kCaretInsert : kCaretOverwrite);
}

// ---- Search and replace ---------------------------------------------------------------------

void StoreSearchText(_COMMANDCONTROL* control, const char* text) {
    if (text) CopyText(control->searchString, sizeof control->searchString, text);
}
void StoreReplaceText(_COMMANDCONTROL* control, const char* text) {
    if (text) CopyText(control->replaceString, sizeof control->replaceString, text);
}
void StoreOptionsText(_COMMANDCONTROL* control, const char* text) {
    if (!text) return;
    control->searchOptions = _COMMANDCONTROL::ParseOptionsText(text);
    control->WriteOptionsText();
}

// Searches for the stored string from the cursor with the stored options, the reverse bit
// flipped when asked. A match becomes the selection; a miss says so and cancels.
void RunSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool flipReverse) {
    if (!stream || !control->searchString[0]) return;
    VIEW* view = control->view;
    uint32_t options =
        control->searchOptions & (kSearchIgnoreCase | kSearchWholeWords | kSearchReverse);
    if (flipReverse) options ^= kSearchReverse;
    bool reverse = (options & kSearchReverse) != 0;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    uint64_t column = c.column;
    // Step off a match the last search left selected, so the same one is not found again.
    if (s.kind == kSelectStream) {
        if (!reverse && c.line == s.startLine && c.column == s.startColumn)
            column = AddClamped(column, 1);
        else if (reverse && c.line == s.endLine && c.column == s.endColumn && column > 0)
            --column;
    }
    uint64_t line = 0, start = 0, end = 0;
    if (!stream->Search(c.line, column, control->searchString, options, &line, &start, &end)) {
        PlaceCursor(view, c.line, c.column, true);
        view->ShowNotification("search failed");
        Cancel();
        return;
    }
    uint64_t far = reverse ? start : end, near = reverse ? end : start;
    PlaceCursor(view, line, far, true);
    view->SetCursor(line, near, line, far, kSelectStream, true);
}

void DoSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    StoreSearchText(control, Arg(args, 1));
    StoreOptionsText(control, Arg(args, 2));
    RunSearch(control, stream, false);
}

void DoSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    StoreSearchText(control, Arg(args, 1));
    StoreOptionsText(control, Arg(args, 2));
    RunSearch(control, stream, true);
}

// Whether the columns [start, end) of the line hold the search string as a search with the
// stored options would match it there (virtual space reads as blanks).
bool SelectionMatches(_COMMANDCONTROL* control, TEXTSTREAM* stream, uint64_t line, uint64_t start,
                      uint64_t end) {
    const char* pattern = control->searchString;
    size_t n = strlen(pattern);
    if (n == 0 || end < start || end - start != n) return false;
    char text[kSearchTextSize];
    uint64_t got = stream->ReadColumns(line, start, text, n, nullptr);
    if (got < n) memset(text + got, ' ', n - got);
    bool ignoreCase = (control->searchOptions & kSearchIgnoreCase) != 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = static_cast<unsigned char>(pattern[i]);
        if (ignoreCase && a < 128 && b < 128) {
            if (tolower(a) != tolower(b)) return false;
        } else if (a != b) {
            return false;
        }
    }
    if (control->searchOptions & kSearchWholeWords) {
        char before = start == 0 ? ' ' : stream->CharAt(line, start - 1);
        char after = stream->CharAt(line, end);
        if (IsWordChar(static_cast<unsigned char>(before)) ||
            IsWordChar(static_cast<unsigned char>(after)))
            return false;
    }
    return true;
}

// Replaces a one-line stream selection that holds the search string. Without such a selection
// the command cancels. A selection of other text is left alone (and nothing is cancelled), so a
// following search goes on to the next match instead of overwriting text the user did not
// ask to replace.
void RunReplace(_COMMANDCONTROL* control, TEXTSTREAM* stream) {
    if (!stream) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    if (s.kind != kSelectStream || s.startLine != s.endLine) {
        Cancel();
        return;
    }
    if (!SelectionMatches(control, stream, s.startLine, s.startColumn, s.endColumn)) return;
    const char* replacement = control->replaceString;
    uint64_t line = s.startLine, start = s.startColumn;
    uint64_t endLine = line, end = start;
    if (*replacement) {
        if (!stream->InsertText(line, start, replacement)) return;
        PositionAfterInsert(stream, line, start, replacement, &endLine, &end);
    }
    uint64_t width = s.endColumn - s.startColumn;
    if (width && !stream->DeleteColumns(line, end, AddClamped(end, int64_t(width)))) return;
    if (control->searchOptions & kSearchReverse)
        view->SetCursor(line, start, endLine, end, kSelectStream, false);
    else
        view->SetCursor(endLine, end, line, start, kSelectStream, false);
}

void DoReplace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    StoreReplaceText(control, Arg(args, 1));
    StoreOptionsText(control, Arg(args, 2));
    RunReplace(control, stream);
}

void DoReplaceSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    RunReplace(control, stream);
    if (!IsCancelled()) RunSearch(control, stream, false);
}

void DoReplaceSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    RunReplace(control, stream);
    if (!IsCancelled()) RunSearch(control, stream, true);
}

void DoReplaceAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    StoreSearchText(control, Arg(args, 1));
    StoreReplaceText(control, Arg(args, 2));
    StoreOptionsText(control, Arg(args, 3));
    if (!stream || !control->searchString[0]) return;
    VIEW* view = control->view;
    uint32_t options =
        control->searchOptions & (kSearchIgnoreCase | kSearchWholeWords | kSearchReverse);
    Cursor c = GetCursor(view);
    Selection s = GetSelection(control, c);
    bool reverse = (options & kSearchReverse) != 0;
    uint64_t line = reverse ? s.endLine : s.startLine;
    uint64_t column = reverse ? s.endColumn : s.startColumn;
    uint64_t newColumn = column, count = 0;
    if (!stream->ReplaceAll(line, column, control->searchString, control->replaceString, options,
                            &newColumn, &count))
        return;
    char text[kFormatValueSize + 20];
    snprintf(text, sizeof text, "%llu change(s) made", static_cast<unsigned long long>(count));
    view->ShowNotification(text);
    uint64_t last = LastLine(stream);
    PlaceCursor(view, line > last ? last : line, newColumn);
}

void DoToggleSearchIgnoreCase(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->searchOptions ^= kSearchIgnoreCase;
    control->WriteOptionsText();
    control->view->ShowNotification((control->searchOptions & kSearchIgnoreCase)
                                        ? "search/replace case insensitive"
                                        : "search/replace case sensitive");
}

void DoQuerySearch(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QuerySearch(control->searchString, control->replaceString,
                               control->searchOptions);
}

// ---- Files ----------------------------------------------------------------------------------

void DoOpenFileInternal(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    OpenTextFile(control->view, name ? name : "");
}

void DoOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    if (!name || !*name) {
        OpenTextFile(control->view, "");
        return;
    }
    char full[kMaxPath] = "";
    FILEITERATE* iterator = nullptr;
    uint32_t made = CreateFileIterate(nullptr, kIterateFilesOnly, name, full, sizeof full, nullptr,
                                      nullptr, &iterator);
    if (!(made & kIterateCreated) || !iterator) {
        OpenTextFile(control->view, name);
        return;
    }
    const CommandRecord* open = FindCommand("OpenFileInternal");
    if (!(made & kIterateHasWildcard)) {
        const char* queued[] = {open->name, full, nullptr};
        control->QueueCommand(0, open, queued);
    } else {
        // Each match goes to the front, behind the ones queued before it, so they open in the
        // order found and ahead of whatever was waiting.
        uint64_t position = 0;
        char path[kMaxPath];
        uint32_t found;
        while ((found = FileIterateNext(iterator, nullptr, path, sizeof path, nullptr, nullptr,
                                        nullptr, 0)) &
               kIterateYielded) {
            if (found & kIterateDirectory) continue;
            const char* queued[] = {open->name, path, nullptr};
            position = control->QueueCommand(position, open, queued);
        }
    }
    DestroyFileIterate(iterator);
}

void DoQueryOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryOpenFile();
}

bool SaveDocument(VIEW* view, SOURCE* source, const char* newName) {
    if (!source->Save(view, newName && *newName ? newName : nullptr)) return false;
    view->ShowNotification("file saved");
    return true;
}

void DoSaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    Document document(control->view);
    if (!document.source) return;
    SaveDocument(control->view, document.source, Arg(args, 1));
}

// Asks for a name until one is chosen that is new or may be overwritten; then saves.
void QuerySaveAs(_COMMANDCONTROL* control, SOURCE* source) {
    VIEW* view = control->view;
    char name[kMaxPath];
    CopyText(name, sizeof name, source->FileName());
    for (;;) {
        bool again = false;
        if (view->QuerySaveAsFile(name, sizeof name) != 2) {
            Cancel();
        } else if (FileExists(name, nullptr)) {
            char question[kMaxPath + 64];
            snprintf(question, sizeof question, "\"%s\" already exists.\nOverwrite existing file?",
                     name);
            int32_t answer = view->AskQuestion("File Already Exists", question, kDefaultNo);
            if (answer == kAnswerNo) {
                name[0] = 0;
                again = true;
            } else if (answer != kAnswerYes) {
                Cancel();
            }
        }
        control->ResetQueue();
        if (!again || IsCancelled()) break;
    }
    if (!IsCancelled()) SaveDocument(view, source, name);
}

void QuerySave(_COMMANDCONTROL* control, SOURCE* source) {
    const char* name = source->FileName();
    if (!name || !*name)
        QuerySaveAs(control, source);
    else
        SaveDocument(control->view, source, nullptr);
}

void DoQuerySaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Document document(control->view);
    if (document.source) QuerySave(control, document.source);
}

void DoQuerySaveAsFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Document document(control->view);
    if (document.source) QuerySaveAs(control, document.source);
}

// Closes the current document unless it has unsaved changes; answers whether it was closed.
bool CloseCurrent(VIEW* view) {
    Document document(view);
    if (!document.source) return true;
    if (document.IsModified()) {
        const char* name = document.FileName();
        ReportError(*name ? name : kUnnamed, "File has not been saved.");
        return false;
    }
    view->CloseSource();
    return true;
}

void DoCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    CloseCurrent(control->view);
    CloseViewWhenEmpty(control->view);
}

void DoDiscardFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    if (ViewHasDocument(control->view)) control->view->CloseSource();
    CloseViewWhenEmpty(control->view);
}

void DoQuerySaveAndCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    {
        Document document(control->view);
        if (document.source) QuerySave(control, document.source);
    }
    if (IsCancelled()) return;
    CloseCurrent(control->view);
    CloseViewWhenEmpty(control->view);
}

// Asks about the current document when it has unsaved changes (save, discard or cancel) and
// closes it as answered; closes it at once when it has none.
void QueryCloseCurrent(_COMMANDCONTROL* control, bool quoteUnnamed) {
    VIEW* view = control->view;
    bool modified;
    char question[kMaxPath + 64];
    {
        Document document(view);
        if (!document.source) return;
        modified = document.IsModified();
        const char* name = document.FileName();
        if (*name || quoteUnnamed)
            snprintf(question, sizeof question, "Save contents of \"%s\" before exit?",
                     *name ? name : kUnnamed);
        else
            snprintf(question, sizeof question, "Save contents of %s before exit?", kUnnamed);
    }
    if (!modified) {
        CloseCurrent(view);
        return;
    }
    int32_t answer = view->AskQuestion("Save Changes?", question, kDefaultYes);
    if (answer == kAnswerYes) {
        {
            Document document(view);
            if (document.source) QuerySave(control, document.source);
        }
        if (!IsCancelled()) CloseCurrent(view);
    } else if (answer == kAnswerNo) {
        view->CloseSource();
    } else {
        Cancel();
    }
    control->ResetQueue();
}

void DoQueryCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    QueryCloseCurrent(control, false);
    CloseViewWhenEmpty(control->view);
}

void DoQueryClose(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    VIEW* view = control->view;
    ViewHold hold(view);
    // The document asked about last keeps a reference, so that it is recognised (and not
    // mistaken for a new one at the same address) when it comes back unclosed.
    SOURCE* previous = nullptr;
    for (;;) {
        SOURCE* current = static_cast<SOURCE*>(view->QueryInterface("SOURCE"));
        if (!current) break;
        if (current == previous || IsCancelled()) {
            current->Release();
            break;
        }
        if (previous) previous->Release();
        previous = current;
        QueryCloseCurrent(control, true);
    }
    if (previous) previous->Release();
    CloseViewWhenEmpty(view);
}

void DoNextFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->SelectNextSource();
}

void DoPreviousFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->SelectPreviousSource();
}

void DoSelectFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    control->view->SelectSourceByName(name ? name : "");
}

void DoOpenUserConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    CONFIG_SWITCH* config = control->view->GetConfig();
    if (!config) return;
    CONFIG_FILE* layer = config->GetWritableLayer();
    const char* name = layer ? layer->GetFileName() : nullptr;
    OpenTextFile(control->view, name ? name : "");
}

void DoOpenDefaultConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    CONFIG_SWITCH* config = control->view->GetConfig();
    if (!config) return;
    const char* name = config->GetDefaultConfigPath();
    OpenTextFile(control->view, name ? name : "");
}

// ---- Scrolling, dialogs, modifiers, macro ---------------------------------------------------

template <int64_t Lines, int64_t Columns>
void ScrollBy(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->Scroll(Lines, Columns);
}

template <int Sign> void ScrollPage(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->Scroll(Sign * int64_t(control->view->PageLines()), 0);
}

void DoScrollCursorTop(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorTop();
}
void DoScrollCursorCenter(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorCenter();
}
void DoScrollCursorBottom(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorBottom();
}

void DoQueryGoto(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryGoto(control->lastGotoLine);
}
void DoQueryAbout(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryAbout();
}
void DoQueryMainMenu(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryMainMenu();
}

enum StickyBits : unsigned { kStickyShift = 1, kStickyControl = 2, kStickyAlt = 4 };

template <unsigned Bits> void Sticky(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    if (Bits & kStickyShift) control->keys.stickyShift = true;
    if (Bits & kStickyControl) control->keys.stickyControl = true;
    if (Bits & kStickyAlt) control->keys.stickyAlt = true;
}

void DoQuickMacroRecord(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    QuickMacroRecord(control);
}
void DoQuickMacroPlay(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    QuickMacroPlay(control);
}
void DoAbort(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->Abort();
}

// ---- The table ------------------------------------------------------------------------------

constexpr uint8_t kNone = 0;
constexpr uint8_t kNow = kImmediate;
constexpr uint8_t kEnds = kEndsStickySelect;
constexpr uint8_t kStarts = kStartsStickySelect;
constexpr uint8_t kArgsEnds = kTakesArguments | kEndsStickySelect;
constexpr uint8_t kArgsUnrecorded = kTakesArguments | kNotRecorded;
constexpr uint8_t kUnrecordedEnds = kNotRecorded | kEndsStickySelect;

constexpr uint32_t kDrop = kMoveDropSelection;
constexpr uint32_t kStream = kMoveSelectStream;
constexpr uint32_t kColumn = kMoveSelectColumn;
constexpr uint32_t kLock = kMoveLock;

CommandRecord gTable[kCommandCount] = {
    {"QueryClose", kEnds, 0, DoQueryClose},
    {"QueryOpenFile", kNow, 0, DoQueryOpenFile},
    {"QueryCloseFile", kEnds, 0, DoQueryCloseFile},
    {"QuerySaveFile", kEnds, 0, DoQuerySaveFile},
    {"QuerySaveAsFile", kEnds, 0, DoQuerySaveAsFile},
    {"QuerySaveAndCloseFile", kEnds, 0, DoQuerySaveAndCloseFile},
    {"OpenFile", kEnds, 0, DoOpenFile},
    {"OpenFileInternal", kArgsUnrecorded, 0, DoOpenFileInternal},
    {"SaveFile", kEnds, 0, DoSaveFile},
    {"CloseFile", kEnds, 0, DoCloseFile},
    {"DiscardFile", kEnds, 0, DoDiscardFile},
    {"NextFile", kEnds, 0, DoNextFile},
    {"PreviousFile", kEnds, 0, DoPreviousFile},
    {"SelectFile", kEnds, 0, DoSelectFile},
    {"Insert", kArgsEnds, 0, DoInsert},
    {"Overwrite", kArgsEnds, 0, DoOverwrite},
    {"Delete", kEnds, 0, DoDelete},
    {"Backspace", kEnds, 0, DoBackspace},
    {"DeleteLine", kEnds, 0, DoDeleteLine},
    {"DeleteWord", kEnds, 0, DoDeleteWord},
    {"BackspaceWord", kEnds, 0, DoBackspaceWord},
    {"DeleteStartOfLine", kEnds, 0, DoDeleteStartOfLine},
    {"DeleteEndOfLine", kEnds, 0, DoDeleteEndOfLine},
    {"NewLine", kEnds, 0, DoNewLine},
    {"SplitLine", kEnds, 0, DoSplitLine},
    {"Indent", kEnds, 0, DoIndent},
    {"Unindent", kEnds, 0, DoUnindent},
    {"Undo", kEnds, 0, UndoRedo<false>},
    {"Redo", kEnds, 0, UndoRedo<true>},
    {"MoveRel", kArgsEnds, 0, RelativeMove<kDrop>},
    {"MoveRelLock", kArgsEnds, 0, RelativeMove<kDrop | kLock>},
    {"MoveAbs", kArgsEnds, 0, AbsoluteMove<kDrop>},
    {"MoveAbsLock", kArgsEnds, 0, AbsoluteMove<kDrop | kLock>},
    {"MoveUp", kEnds, 0, DoMoveUp},
    {"MoveDown", kEnds, 0, DoMoveDown},
    {"MoveLeft", kEnds, 0, DoMoveLeft},
    {"MoveRight", kEnds, 0, DoMoveRight},
    {"MoveHome", kEnds, 0, EngineMove<0, kMoveToStart, kDrop>},
    {"MoveEnd", kEnds, 0, EngineMove<0, kMoveToEnd, kDrop>},
    {"MovePageUp", kEnds, 0, PageMove<-1, kDrop>},
    {"MovePageDown", kEnds, 0, PageMove<+1, kDrop>},
    {"MoveTop", kEnds, 0, EngineMove<kMoveToStart, 0, kDrop>},
    {"MoveBottom", kEnds, 0, EngineMove<kMoveToEnd, 0, kDrop>},
    {"MoveWordLeft", kEnds, 0, EngineMove<0, kMoveColumnBack, kDrop>},
    {"MoveWordRight", kEnds, 0, EngineMove<0, kMoveColumnForward, kDrop>},
    {"MoveColumnUp", kEnds, 0, EngineMove<kMoveColumnBack, 0, kDrop | kLock>},
    {"MoveColumnDown", kEnds, 0, EngineMove<kMoveColumnForward, 0, kDrop | kLock>},
    {"MovePageLeft", kEnds, 0, EngineMove<0, kMoveWindowStart, kDrop>},
    {"MovePageRight", kEnds, 0, EngineMove<0, kMoveWindowEnd, kDrop>},
    {"MovePageTop", kEnds, 0, EngineMove<kMoveWindowStart, 0, kDrop>},
    {"MovePageBottom", kEnds, 0, EngineMove<kMoveWindowEnd, 0, kDrop>},
    {"MovePageHome", kEnds, 0, EngineMove<kMoveWindowStart, kMoveToStart, kDrop>},
    {"MovePageEnd", kEnds, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kDrop>},
    {"MoveTopHome", kEnds, 0, EngineMove<kMoveToStart, kMoveToStart, kDrop>},
    {"MoveBottomEnd", kEnds, 0, EngineMove<kMoveToEnd, kMoveToEnd, kDrop>},
    {"SelectStream", kEnds, 0, SelectKind<kSelectStream>},
    {"SelectColumn", kEnds, 0, SelectKind<kSelectColumn>},
    {"SelectLine", kEnds, 0, SelectKind<kSelectLines>},
    {"SelectWord", kEnds, 0, SelectKind<kSelectWord>},
    {"SelectStreamSticky", kStarts, 0, SelectKind<kSelectStream>},
    {"SelectColumnSticky", kStarts, 0, SelectKind<kSelectColumn>},
    {"SelectLineSticky", kStarts, 0, SelectKind<kSelectLines>},
    {"SelectWordSticky", kStarts, 0, SelectKind<kSelectWord>},
    {"SelectAll", kEnds, 0, DoSelectAll},
    {"Unselect", kEnds, 0, DoUnselect},
    {"MoveSelectRel", kArgsEnds, 0, RelativeMove<kStream>},
    {"MoveSelectRelLock", kArgsEnds, 0, RelativeMove<kStream | kLock>},
    {"MoveSelectAbs", kArgsEnds, 0, AbsoluteMove<kStream>},
    {"MoveSelectAbsLock", kArgsEnds, 0, AbsoluteMove<kStream | kLock>},
    {"MoveAltSelectRel", kArgsEnds, 0, RelativeMove<kColumn>},
    {"MoveAltSelectRelLock", kArgsEnds, 0, RelativeMove<kColumn | kLock>},
    {"MoveAltSelectAbs", kArgsEnds, 0, AbsoluteMove<kColumn>},
    {"MoveAltSelectAbsLock", kArgsEnds, 0, AbsoluteMove<kColumn | kLock>},
    {"MoveSelectUp", kNone, 0, EngineMove<-1, 0, kStream>},
    {"MoveSelectDown", kNone, 0, EngineMove<1, 0, kStream>},
    {"MoveSelectLeft", kNone, 0, EngineMove<0, -1, kStream>},
    {"MoveSelectRight", kNone, 0, EngineMove<0, 1, kStream>},
    {"MoveSelectHome", kNone, 0, EngineMove<0, kMoveToStart, kStream>},
    {"MoveSelectEnd", kNone, 0, EngineMove<0, kMoveToEnd, kStream>},
    {"MoveSelectPageUp", kNone, 0, PageMove<-1, kStream>},
    {"MoveSelectPageDown", kNone, 0, PageMove<+1, kStream>},
    {"MoveSelectTop", kNone, 0, EngineMove<kMoveToStart, 0, kStream>},
    {"MoveSelectBottom", kNone, 0, EngineMove<kMoveToEnd, 0, kStream>},
    {"MoveSelectWordLeft", kNone, 0, EngineMove<0, kMoveColumnBack, kStream>},
    {"MoveSelectWordRight", kNone, 0, EngineMove<0, kMoveColumnForward, kStream>},
    {"MoveSelectColumnUp", kNone, 0, EngineMove<kMoveColumnBack, 0, kStream | kLock>},
    {"MoveSelectColumnDown", kNone, 0, EngineMove<kMoveColumnForward, 0, kStream | kLock>},
    {"MoveSelectPageLeft", kNone, 0, EngineMove<0, kMoveWindowStart, kStream>},
    {"MoveSelectPageRight", kNone, 0, EngineMove<0, kMoveWindowEnd, kStream>},
    {"MoveSelectPageTop", kNone, 0, EngineMove<kMoveWindowStart, 0, kStream>},
    {"MoveSelectPageBottom", kNone, 0, EngineMove<kMoveWindowEnd, 0, kStream>},
    {"MoveSelectPageHome", kNone, 0, EngineMove<kMoveWindowStart, kMoveToStart, kStream>},
    {"MoveSelectPageEnd", kNone, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kStream>},
    {"MoveSelectTopHome", kNone, 0, EngineMove<kMoveToStart, kMoveToStart, kStream>},
    {"MoveSelectBottomEnd", kNone, 0, EngineMove<kMoveToEnd, kMoveToEnd, kStream>},
    {"MoveAltSelectUp", kNone, 0, EngineMove<-1, 0, kColumn>},
    {"MoveAltSelectDown", kNone, 0, EngineMove<1, 0, kColumn>},
    {"MoveAltSelectLeft", kNone, 0, EngineMove<0, -1, kColumn>},
    {"MoveAltSelectRight", kNone, 0, EngineMove<0, 1, kColumn>},
    {"MoveAltSelectHome", kNone, 0, EngineMove<0, kMoveToStart, kColumn>},
    {"MoveAltSelectEnd", kNone, 0, EngineMove<0, kMoveToEnd, kColumn>},
    {"MoveAltSelectPageUp", kNone, 0, PageMove<-1, kColumn>},
    {"MoveAltSelectPageDown", kNone, 0, PageMove<+1, kColumn>},
    {"MoveAltSelectTop", kNone, 0, EngineMove<kMoveToStart, 0, kColumn>},
    {"MoveAltSelectBottom", kNone, 0, EngineMove<kMoveToEnd, 0, kColumn>},
    {"MoveAltSelectWordLeft", kNone, 0, EngineMove<0, kMoveColumnBack, kColumn>},
    {"MoveAltSelectWordRight", kNone, 0, EngineMove<0, kMoveColumnForward, kColumn>},
    {"MoveAltSelectColumnUp", kNone, 0, EngineMove<kMoveColumnBack, 0, kColumn | kLock>},
    {"MoveAltSelectColumnDown", kNone, 0, EngineMove<kMoveColumnForward, 0, kColumn | kLock>},
    {"MoveAltSelectPageLeft", kNone, 0, EngineMove<0, kMoveWindowStart, kColumn>},
    {"MoveAltSelectPageRight", kNone, 0, EngineMove<0, kMoveWindowEnd, kColumn>},
    {"MoveAltSelectPageTop", kNone, 0, EngineMove<kMoveWindowStart, 0, kColumn>},
    {"MoveAltSelectPageBottom", kNone, 0, EngineMove<kMoveWindowEnd, 0, kColumn>},
    {"MoveAltSelectPageHome", kNone, 0, EngineMove<kMoveWindowStart, kMoveToStart, kColumn>},
    {"MoveAltSelectPageEnd", kNone, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kColumn>},
    {"MoveAltSelectTopHome", kNone, 0, EngineMove<kMoveToStart, kMoveToStart, kColumn>},
    {"MoveAltSelectBottomEnd", kNone, 0, EngineMove<kMoveToEnd, kMoveToEnd, kColumn>},
    {"QuerySearch", kNow, 0, DoQuerySearch},
    {"Search", kEnds, 0, DoSearch},
    {"SearchReverse", kEnds, 0, DoSearchReverse},
    {"Replace", kEnds, 0, DoReplace},
    {"ReplaceSearch", kEnds, 0, DoReplaceSearch},
    {"ReplaceSearchReverse", kEnds, 0, DoReplaceSearchReverse},
    {"ReplaceAll", kEnds, 0, DoReplaceAll},
    {"ToggleSearchIgnoreCase", kEnds, 0, DoToggleSearchIgnoreCase},
    {"Cut", kEnds, 0, CutCommand<false>},
    {"CutAppend", kEnds, 0, CutCommand<true>},
    {"Copy", kEnds, 0, CopyCommand<false>},
    {"CopyAppend", kEnds, 0, CopyCommand<true>},
    {"Clip", kArgsEnds, 0, DoClip},
    {"Paste", kEnds, 0, DoPaste},
    {"ToggleInsert", kNow, 0, DoToggleInsert},
    {"StickyControl", kNow, 0, Sticky<kStickyControl>},
    {"StickyControlAlt", kNow, 0, Sticky<kStickyControl | kStickyAlt>},
    {"StickyControlShift", kNow, 0, Sticky<kStickyControl | kStickyShift>},
    {"StickyControlAltShift", kNow, 0, Sticky<kStickyControl | kStickyAlt | kStickyShift>},
    {"StickyAlt", kNow, 0, Sticky<kStickyAlt>},
    {"StickyAltShift", kNow, 0, Sticky<kStickyAlt | kStickyShift>},
    {"StickyShift", kNow, 0, Sticky<kStickyShift>},
    {"ScrollUp", kNow, 0, ScrollBy<-1, 0>},
    {"ScrollDown", kNow, 0, ScrollBy<1, 0>},
    {"ScrollLeft", kNow, 0, ScrollBy<0, -10>},
    {"ScrollRight", kNow, 0, ScrollBy<0, 10>},
    {"ScrollHome", kNow, 0, ScrollBy<kMoveToStart, 0>},
    {"ScrollEnd", kNow, 0, ScrollBy<kMoveToEnd, 0>},
    {"ScrollPageUp", kNow, 0, ScrollPage<-1>},
    {"ScrollPageDown", kNow, 0, ScrollPage<+1>},
    {"ScrollCursorTop", kNow, 0, DoScrollCursorTop},
    {"ScrollCursorCenter", kNow, 0, DoScrollCursorCenter},
    {"ScrollCursorBottom", kNow, 0, DoScrollCursorBottom},
    {"QueryGoto", kNow, 0, DoQueryGoto},
    {"QueryAbout", kNow, 0, DoQueryAbout},
    {"QueryMainMenu", kNow, 0, DoQueryMainMenu},
    {"QuickMacroRecord", kUnrecordedEnds, 0, DoQuickMacroRecord},
    {"QuickMacroPlay", kNow, 0, DoQuickMacroPlay},
    {"Abort", kNow, 0, DoAbort},
    {"OpenDefaultConfig", kEnds, 0, DoOpenDefaultConfig},
    {"OpenUserConfig", kEnds, 0, DoOpenUserConfig},
};

// The records in case-insensitive name order, once the ids are assigned.
CommandRecord* gByName[kCommandCount];
bool gIdsAssigned = false;

} // namespace

CommandRecord* CommandTable() {
    return gTable;
}

void AssignCommandIds() {
    if (gIdsAssigned) return;
    for (uint32_t i = 0; i < kCommandCount; ++i)
        gByName[i] = &gTable[i];
    // An exchange sort: equal names would keep their table order.
    for (uint32_t i = 0; i + 1 < kCommandCount; ++i)
        for (uint32_t j = i + 1; j < kCommandCount; ++j)
            if (strcasecmp(gByName[j]->name, gByName[i]->name) < 0) {
                CommandRecord* t = gByName[i];
                gByName[i] = gByName[j];
                gByName[j] = t;
            }
    for (uint32_t i = 0; i < kCommandCount; ++i)
        gByName[i]->id = uint8_t(i + 1);
    gIdsAssigned = true;
}

const CommandRecord* FindCommand(const char* name) {
    if (!name) return nullptr;
    AssignCommandIds();
    uint32_t low = 0, high = kCommandCount;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        int order = strcasecmp(name, gByName[middle]->name);
        if (order == 0) return gByName[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

const CommandRecord* CommandById(uint32_t id) {
    if (id == 0 || id > kCommandCount) return nullptr;
    AssignCommandIds();
    return gByName[id - 1];
}

void MoveCursor(_COMMANDCONTROL* control, TEXTSTREAM* stream, int64_t lineTarget,
                int64_t columnTarget, uint32_t mode) {
    if (!stream || !control || !control->view) return;
    VIEW* view = control->view;
    Cursor c = GetCursor(view);
    VisibleArea area = GetVisibleArea(view);
    uint64_t line = TargetLine(stream, c, area, lineTarget);
    uint64_t column = TargetColumn(stream, c, line, area, columnTarget);
    MoveTo(view, c, line, column, mode);
}

} // namespace varn
