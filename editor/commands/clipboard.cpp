// The clipboard commands: cut, copy and paste of stream, lines and column selections, Clip for
// a text argument, and the insert/overwrite toggle. The command table calls them; the text
// stream and the clipboard (clipbrdw) move the text.
#include <cstring>

#include "commands/handlers.h"

#include "base/reporter.h"
#include "files/files.h"
#include "text/clipbrdw.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

void CutSelection(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool append) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    switch (s.kind) {
    case kSelectStream:
        if (stream->CutStream(append, s.start.line, s.start.column, s.end.line, s.end.column))
            PlaceCursor(view, s.start.line, s.start.column);
        return;
    case kSelectColumn:
        if (stream->CutColumn(append, s.start.line, s.start.column, s.end.line, s.end.column))
            PlaceCursor(view, c.cursor.line, s.start.column);
        return;
    case kSelectLines:
        if (stream->CutLines(append, s.start.line, s.end.line))
            PlaceCursor(view, s.start.line, c.cursor.column);
        return;
    default:
        if (stream->CutLines(append, c.cursor.line, c.cursor.line))
            PlaceCursor(view, c.cursor.line, c.cursor.column);
        return;
    }
}

void CopySelection(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool append) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    switch (s.kind) {
    case kSelectStream:
        stream->CopyStream(append, s.start.line, s.start.column, s.end.line, s.end.column);
        return;
    case kSelectColumn:
        stream->CopyColumn(append, s.start.line, s.start.column, s.end.line, s.end.column);
        return;
    case kSelectLines:
        stream->CopyLines(append, s.start.line, s.end.line);
        return;
    default:
        view->SetCursor(Selection::At(c.cursor, kSelectLines), false);
        stream->CopyLines(append, c.cursor.line, c.cursor.line);
        return;
    }
}

namespace {

// The clipboard's text as one line for a block, in the document's encoding: at most 299 bytes,
// ending at the first zero byte or line end, tabs as spaces. False, after a notification, when
// the document cannot hold one of its characters.
bool ReadClipLine(TEXTSTREAM* stream, VIEW* view, char* line, size_t size) {
    line[0] = 0;
    CLIP* clip = OpenClip();
    if (!clip) return false;
    uint64_t n = clip->GetSize();
    if (n > size - 1) n = size - 1;
    char raw[kMaxPath];
    if (n > sizeof raw) n = sizeof raw;
    clip->Read(0, raw, n);
    const TextEncoding from = clip->GetEncoding();
    clip->Release();
    uint64_t needed = 0;
    if (!ConvertEncoding(from, stream->GetEncoding(), raw, n, line, size - 1, &needed)) {
        view->ShowNotification("This document's code page has no such character.");
        return false;
    }
    n = needed < size - 1 ? needed : size - 1;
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

} // namespace

void DoPaste(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    if (!stream) return;
    VIEW* view = control->view;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    if (IsBlock(s.kind)) {
        char text[kMaxPath];
        if (!ReadClipLine(stream, view, text, sizeof text) || !*text) return;
        uint64_t length = stream->CellsOf(text, strlen(text));
        if (stream->InsertTextInColumn(s.start.line, s.start.column, s.end.line, text))
            SetBlockColumns(view, AddClamped(s.start.column, int64_t(length)),
                            AddClamped(s.end.column, int64_t(length)));
        return;
    }
    c = DeleteStreamSelection(stream, s, c);
    uint64_t endLine = 0, endColumn = 0;
    uint32_t kind = kSelectNone;
    if (!IsCancelled() &&
        stream->Paste(c.cursor.line, c.cursor.column, &endLine, &endColumn, &kind))
        view->SetCursor({{endLine, endColumn}, c.cursor, kind}, false);
    else
        PlaceCursor(view, c.cursor.line, c.cursor.column);
}

void DoClip(_COMMANDCONTROL*, TEXTSTREAM*, CommandArgs args) {
    const char* text = Arg(args, 1);
    if (!text) return;
    uint64_t length = strlen(text);
    CLIP* clip = CreateClip(length, kClipStream, 0);
    if (!clip) return;
    // A command's text is UTF-8, whatever document is current.
    clip->SetEncoding(TextEncoding::Utf8);
    if (clip->Write(0, text, length)) clip->Commit();
    clip->Release();
}

void DoToggleInsert(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    VIEW* view = control->view;
    view->SetCaretShape(view->GetCaretShape() == kCaretOverwrite ? kCaretInsert : kCaretOverwrite);
}

} // namespace varn::handlers
