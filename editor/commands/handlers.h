// The command handlers' private header: the small helpers they share (arguments, placing the
// cursor, block columns, the current document) and the handlers of motion, editing, clipboard,
// search and filecommands that the table in commands.cpp names. Only commands/ includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "document/textfile.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

// ---- Small helpers ----

// Argument i (1 onwards), or none when the list is shorter.
inline const char* Arg(CommandArgs args, size_t i) {
    if (!args) return nullptr;
    for (size_t k = 0; k <= i; ++k)
        if (!args[k]) return nullptr;
    return args[i];
}

inline void CopyText(char* to, size_t size, const char* from) {
    if (size == 0) return;
    size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) memcpy(to, from, n);
    to[n] = 0;
}

// The cursor at a position with nothing selected.
inline void PlaceCursor(VIEW* view, uint64_t line, uint64_t column, bool follow = false) {
    view->SetCursor(Selection::At({line, column}), follow);
}

// Gives a lines or column block new start and end columns, keeping its lines and kind. A lines
// block uses the cursor column for both, so only the cursor moves.
inline void SetBlockColumns(VIEW* view, uint64_t startColumn, uint64_t endColumn) {
    Selection c = view->GetCursor();
    if (c.kind == kSelectLines) {
        c.cursor.column = startColumn;
    } else if (c.cursor.column <= c.anchor.column) {
        c.cursor.column = startColumn;
        c.anchor.column = endColumn;
    } else {
        c.cursor.column = endColumn;
        c.anchor.column = startColumn;
    }
    view->SetCursor(c, false);
}

inline bool IsBlock(uint32_t kind) {
    return kind == kSelectLines || kind == kSelectColumn;
}

inline uint64_t LastLine(TEXTSTREAM* stream) {
    uint64_t count = stream->LineCount();
    return count ? count - 1 : 0;
}

// line + amount, never below 0 and never wrapping past the largest signed value.
inline uint64_t AddClamped(uint64_t value, int64_t amount) {
    constexpr uint64_t kLimit = uint64_t(INT64_MAX);
    if (amount < 0) {
        uint64_t down = uint64_t(-(amount + 1)) + 1;
        return down >= value ? 0 : value - down;
    }
    uint64_t up = uint64_t(amount);
    if (value >= kLimit || up >= kLimit - value) return kLimit;
    return value + up;
}

inline bool OverwriteMode(VIEW* view) {
    return view->GetCaretShape() == kCaretOverwrite;
}

// Where the cursor stands after text was inserted at (line, column): text without line feeds
// or tabs takes its cells (one per byte in a code page; blanks at a line's end that were not
// stored still move the cursor into virtual space); otherwise the end of the inserted bytes is
// located again.
inline TextPos PositionAfterInsert(TEXTSTREAM* stream, TextPos at, const char* text) {
    size_t n = strlen(text);
    if (!strpbrk(text, "\r\n\t"))
        return {at.line, AddClamped(at.column, int64_t(stream->CellsOf(text, n)))};
    size_t blanks = 0;
    while (blanks < n && text[n - 1 - blanks] == ' ')
        ++blanks;
    uint64_t start = 0;
    if (!stream->PositionToOffset(at.line, at.column, &start)) return at;
    TextPos end = at;
    stream->OffsetToPosition(start + (n - blanks), &end.line, &end.column);
    end.column = AddClamped(end.column, int64_t(blanks));
    return end;
}

// A command's text argument (UTF-8, as every argument is) in the document's encoding; text()
// is none, after a notification in the view, when the document's code page cannot hold one of
// its characters, so that nothing is written as other bytes.
class DocumentText {
  public:
    DocumentText(TEXTSTREAM* stream, VIEW* view, const char* utf8);
    ~DocumentText();
    DocumentText(const DocumentText&) = delete;
    DocumentText& operator=(const DocumentText&) = delete;
    const char* text() const { return text_; }
    uint64_t length() const { return length_; }

  private:
    char small_[64] = {};
    char* text_ = nullptr;
    uint64_t length_ = 0;
};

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

inline constexpr const char* kUnnamed = "(unnamed)";

// Holds a reference on the view while a close command works: the view may be closed by it.
struct ViewHold {
    VIEW* view;
    explicit ViewHold(VIEW* v) : view(v) { view->Retain(); }
    ~ViewHold() { view->Release(); }
    ViewHold(const ViewHold&) = delete;
    ViewHold& operator=(const ViewHold&) = delete;
};

inline bool ViewHasDocument(VIEW* view) {
    SOURCE* source = static_cast<SOURCE*>(view->QueryInterface("SOURCE"));
    if (!source) return false;
    source->Release();
    return true;
}

inline void CloseViewWhenEmpty(VIEW* view) {
    if (!ViewHasDocument(view)) view->Close();
}

// ---- Handlers and helpers of the Move and Select commands (motion.cpp) ----

void MovePage(_COMMANDCONTROL* control, TEXTSTREAM* stream, int sign, uint32_t mode);
void DoMoveUp(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoMoveDown(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoMoveLeft(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoMoveRight(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void MoveByArguments(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args, uint32_t mode);
void MoveToArguments(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args, uint32_t mode);
void StartSelection(_COMMANDCONTROL* control, uint32_t kind);
void DoSelectAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoUnselect(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);

// ---- Handlers and helpers of editing (editing.cpp) ----

Selection DeleteStreamSelection(TEXTSTREAM* stream, const OrderedSelection& s, Selection c);
void DoInsert(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoOverwrite(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoDelete(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoBackspace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoDeleteLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoDeleteWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoBackspaceWord(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoDeleteStartOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoDeleteEndOfLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoNewLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoSplitLine(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoIndent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoUnindent(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void UndoOrRedo(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool redo);

// ---- Handlers and helpers of the clipboard (clipboard.cpp) ----

void CutSelection(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool append);
void CopySelection(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool append);
void DoPaste(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoClip(_COMMANDCONTROL*, TEXTSTREAM*, CommandArgs args);
void DoToggleInsert(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);

// ---- Handlers and helpers of search and replace (search.cpp) ----

void DoSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoReplace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoReplaceSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoReplaceSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs);
void DoReplaceAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);
void DoToggleSearchIgnoreCase(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoQuerySearch(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);

// ---- Handlers and helpers of files (filecommands.cpp) ----

void DoOpenFileInternal(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args);
void DoOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args);
void DoQueryOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoSaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args);
void DoQuerySaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoQuerySaveAsFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoDiscardFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoQuerySaveAndCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoQueryCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoQueryClose(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoNextFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoPreviousFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoSelectFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args);
void DoOpenUserConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);
void DoOpenDefaultConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs);

// ---- The handler forms the table instantiates ----

template <int64_t Line, int64_t Column, uint32_t Mode>
void EngineMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    MoveCursor(control, stream, Line, Column, Mode);
}

template <int Sign, uint32_t Mode>
void PageMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    MovePage(control, stream, Sign, Mode);
}

// Moves by the distances in the arguments (the column may be missing).
template <uint32_t Mode>
void RelativeMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    MoveByArguments(control, stream, args, Mode);
}

// Moves to the line and column in the arguments; without a column to the line's indentation.
template <uint32_t Mode>
void AbsoluteMove(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    MoveToArguments(control, stream, args, Mode);
}

template <uint32_t Kind> void SelectKind(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    StartSelection(control, Kind);
}

template <bool IsRedo> void UndoRedo(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    UndoOrRedo(control, stream, IsRedo);
}

template <bool Append> void CutCommand(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    CutSelection(control, stream, Append);
}

template <bool Append> void CopyCommand(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    CopySelection(control, stream, Append);
}

} // namespace varn::handlers
