// The search and replace commands: the stored search and replace texts and options of the
// command control, searching from the cursor, replacing the matched selection and replacing all.
// The command table calls them; the text stream searches.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "commands/handlers.h"

#include "base/reporter.h"
#include "commands/commandcontrol.h"
#include "config/switches.h"
#include "text/textstream.h"
#include "view/view.h"

namespace varn::handlers {

namespace {

// Whether the columns [start, end) of the line hold the search string as a search with the
// stored options would match it there (virtual space reads as blanks).
bool SelectionMatches(_COMMANDCONTROL* control, TEXTSTREAM* stream, uint64_t line, uint64_t start,
                      uint64_t end) {
    const DocumentText pattern(stream, control->view, control->SearchText());
    if (!pattern.text() || !*pattern.text() || end < start) return false;
    const uint32_t options = control->SearchOptions() & (kSearchIgnoreCase | kSearchWholeWords);
    uint64_t matchEnd = 0;
    return stream->MatchesAt(line, start, pattern.text(), options, &matchEnd) && matchEnd == end;
}

// Searches for the stored string from the cursor with the stored options, the reverse bit
// flipped when asked. A match becomes the selection; a miss says so and cancels.
void RunSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool flipReverse) {
    if (!stream || !control->SearchText()[0]) return;
    VIEW* view = control->view;
    uint32_t options =
        control->SearchOptions() & (kSearchIgnoreCase | kSearchWholeWords | kSearchReverse);
    if (flipReverse) options ^= kSearchReverse;
    bool reverse = (options & kSearchReverse) != 0;
    Selection c = view->GetCursor();
    OrderedSelection s = control->GetSelection();
    uint64_t column = c.cursor.column;
    // Step off a match the last search left selected, so the same one is not found again.
    if (s.kind == kSelectStream) {
        if (!reverse && c.cursor.line == s.start.line && c.cursor.column == s.start.column)
            column = AddClamped(column, 1);
        else if (reverse && c.cursor.line == s.end.line && c.cursor.column == s.end.column &&
                 column > 0)
            --column;
    }
    const bool stepped = column != c.cursor.column;
    // The stored text is UTF-8; the document is searched for it in its own encoding.
    const DocumentText pattern(stream, view, control->SearchText());
    if (!pattern.text()) return;
    uint64_t line = 0, start = 0, end = 0;
    if (!stream->Search(c.cursor.line, column, pattern.text(), options, &line, &start, &end)) {
        // After the last match the cursor goes to that match's far end, where the user sees it
        // end; put back at its near end, the next search would find the same match again.
        TextPos at = c.cursor;
        if (stepped && s.start.line == s.end.line &&
            SelectionMatches(control, stream, s.start.line, s.start.column, s.end.column))
            at = reverse ? s.start : s.end;
        PlaceCursor(view, at.line, at.column, true);
        view->ShowNotification("search failed");
        Cancel();
        return;
    }
    uint64_t far = reverse ? start : end, near = reverse ? end : start;
    PlaceCursor(view, line, far, true);
    view->SetCursor({{line, far}, {line, near}, kSelectStream}, true);
}

} // namespace

void DoSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    control->SetSearchText(Arg(args, 1));
    control->SetSearchOptionsText(Arg(args, 2));
    RunSearch(control, stream, false);
}

void DoSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    control->SetSearchText(Arg(args, 1));
    control->SetSearchOptionsText(Arg(args, 2));
    RunSearch(control, stream, true);
}

namespace {

// Replaces a one-line stream selection that holds the search string. Without such a selection
// the command cancels. A selection of other text is left alone (and nothing is cancelled), so a
// following search goes on to the next match instead of overwriting text the user did not
// ask to replace.
// The replacement is left selected with the cursor at its end for a forward search to follow,
// at its start for a backward one, so the search after it never finds the search string inside
// the replacement.
void RunReplace(_COMMANDCONTROL* control, TEXTSTREAM* stream, bool reverseNext) {
    if (!stream) return;
    VIEW* view = control->view;
    OrderedSelection s = control->GetSelection();
    if (s.kind != kSelectStream || s.start.line != s.end.line) {
        Cancel();
        return;
    }
    if (!SelectionMatches(control, stream, s.start.line, s.start.column, s.end.column)) return;
    const DocumentText converted(stream, view, control->ReplaceText());
    const char* replacement = converted.text();
    if (!replacement) return;
    TextPos start = s.start, end = s.start;
    if (*replacement) {
        if (!stream->InsertText(start.line, start.column, replacement)) return;
        end = PositionAfterInsert(stream, start, replacement);
    }
    // The old text now follows the replacement, on the line where a replacement with line
    // feeds ends.
    uint64_t width = s.end.column - s.start.column;
    if (width &&
        !stream->DeleteColumns(end.line, end.column, AddClamped(end.column, int64_t(width))))
        return;
    if (reverseNext)
        view->SetCursor({end, start, kSelectStream}, false);
    else
        view->SetCursor({start, end, kSelectStream}, false);
}

} // namespace

void DoReplace(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    control->SetReplaceText(Arg(args, 1));
    control->SetSearchOptionsText(Arg(args, 2));
    // The Find dialog queues a search with the stored options after it.
    RunReplace(control, stream, (control->SearchOptions() & kSearchReverse) != 0);
}

void DoReplaceSearch(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    RunReplace(control, stream, (control->SearchOptions() & kSearchReverse) != 0);
    if (!IsCancelled()) RunSearch(control, stream, false);
}

void DoReplaceSearchReverse(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs) {
    RunReplace(control, stream, (control->SearchOptions() & kSearchReverse) == 0);
    if (!IsCancelled()) RunSearch(control, stream, true);
}

void DoReplaceAll(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args) {
    control->SetSearchText(Arg(args, 1));
    control->SetReplaceText(Arg(args, 2));
    control->SetSearchOptionsText(Arg(args, 3));
    if (!stream || !control->SearchText()[0]) return;
    VIEW* view = control->view;
    uint32_t options =
        control->SearchOptions() & (kSearchIgnoreCase | kSearchWholeWords | kSearchReverse);
    OrderedSelection s = control->GetSelection();
    bool reverse = (options & kSearchReverse) != 0;
    uint64_t line = reverse ? s.end.line : s.start.line;
    uint64_t column = reverse ? s.end.column : s.start.column;
    uint64_t newColumn = column, count = 0;
    const uint64_t linesBefore = LastLine(stream);
    const DocumentText pattern(stream, view, control->SearchText());
    const DocumentText replacement(stream, view, control->ReplaceText());
    if (!pattern.text() || !replacement.text()) return;
    if (!stream->ReplaceAll(line, column, pattern.text(), replacement.text(), options, &newColumn,
                            &count))
        return;
    // Going back, every line a replacement added lies before the cursor's text.
    if (reverse && line <= linesBefore) line += LastLine(stream) - linesBefore;
    // A cancel stops the operation between two replacements: the changes made so far stay.
    char text[kFormatValueSize + 40];
    snprintf(text, sizeof text, "%s%llu change(s) made",
             IsCancelled() ? "Replace All cancelled: " : "",
             static_cast<unsigned long long>(count));
    view->ShowNotification(text);
    uint64_t last = LastLine(stream);
    PlaceCursor(view, line > last ? last : line, newColumn);
}

void DoToggleSearchIgnoreCase(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->SetSearchOptions(control->SearchOptions() ^ kSearchIgnoreCase);
    control->view->ShowNotification((control->SearchOptions() & kSearchIgnoreCase)
                                        ? "search/replace case insensitive"
                                        : "search/replace case sensitive");
}

void DoQuerySearch(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QuerySearch(control->SearchText(), control->ReplaceText(),
                               control->SearchOptions());
}

} // namespace varn::handlers
