// The view: the ring of documents a window shows, the cursor and selection of each, the
// scrolling rules, the bookkeeping of rows to repaint and the title that serves as status line.
// Owns the process-wide list of views. Called by the command handlers and the command control
// (through VIEW, from the command thread), by documents (SOURCEMONITOR) and by the window shell,
// painting and dialogs on the user-interface thread.
#include "ui/winview3.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "base/reporter.h"
#include "base/threads.h"
#include "commands/commands.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "process/instances.h"
#include "process/startup.h"
#include "ui/paint.h"
#include "ui/uibridge.h"
#include "ui/window.h"

namespace varn {

namespace {

WINVIEW* firstView = nullptr;

// The caret is parked here, off the window, when it has no cell to stand on.
constexpr int32_t kCaretAway = -0x40000000;
constexpr int64_t kCaretLimitLow = -0x3FFFFFFF;
constexpr int64_t kCaretLimitHigh = 0x3FFFFFFE;

constexpr const char* kCannotRequestDialog = "Unable to create slave process for system dialog.";
constexpr const char* kCannotShowDialog = "Unable to display system dialog.";
constexpr const char kAllFilesFilter[] = "All Files\0*\0";

bool OnUIThread() {
    ThreadRecord* ui = UIThread();
    return !ui || CurrentThread() == ui;
}

// A view operation handed over to the user-interface thread; the caller waits on its own
// record until the work item has run.
template <class F> struct HandOver {
    F* work;
    ThreadRecord* caller;
    bool done;
};

template <class F> void RunHandOver(void* argument) {
    auto* handOver = static_cast<HandOver<F>*>(argument);
    (*handOver->work)();
    handOver->done = true;
    Wake(handOver->caller);
}

// Runs work on the user-interface thread, at once when already there. Answers false, with
// nothing run, when the view is closing (a closing view takes no more hand-overs, so its
// teardown never waits for a command thread that waits for it) or no work item can be had.
template <class F> bool RunThere(const WINVIEW* view, F work) {
    if (OnUIThread()) {
        work();
        return true;
    }
    if (view->closing) return false;
    HandOver<F> handOver{&work, CurrentThread(), false};
    if (!RunOnUIThread(&RunHandOver<F>, &handOver)) return false;
    // A wake meant for something else must not end the wait early.
    while (!handOver.done)
        Wait();
    return true;
}

uint32_t SmallestFreeWindowNumber() {
    for (uint32_t n = 1;; n++) {
        bool used = false;
        for (WINVIEW* v = firstView; v && !used; v = v->nextView)
            used = v->windowNumber == n;
        if (!used) return n;
    }
}

bool ReadFlag(CONFIG_SWITCH* config, const char* key, uint8_t fallback) {
    uint8_t value = fallback;
    if (config && !config->GetNumber(nullptr, key, 1, &value)) value = fallback;
    return value != 0;
}

} // namespace

// ---- Scroll bars of the window ----

void WINDOWSCROLLBARS::Send(int32_t bar, const ui::ScrollInfo& info) {
    if (bar != kHorizontalBar && bar != kVerticalBar) return;
    if (!held) {
        ui::SetScrollInfo(window, bar, info, true);
        return;
    }
    // A later position keeps the range and page that wait before it.
    ui::ScrollInfo& waiting = pending[bar];
    if (info.mask & ui::kScrollInfoRange) {
        waiting.min = info.min;
        waiting.max = info.max;
    }
    if (info.mask & ui::kScrollInfoPage) waiting.page = info.page;
    if (info.mask & ui::kScrollInfoPos) waiting.pos = info.pos;
    waiting.mask |= info.mask;
}

void WINDOWSCROLLBARS::Release() {
    held = 0;
    for (int32_t bar : {kHorizontalBar, kVerticalBar}) {
        if (pending[bar].mask == 0) continue;
        const ui::ScrollInfo info = pending[bar];
        pending[bar].mask = 0;
        ui::SetScrollInfo(window, bar, info, true);
    }
}

void WINDOWSCROLLBARS::SetBar(int32_t bar, int64_t max, int64_t page, int64_t position) {
    ui::ScrollInfo info;
    info.mask = ui::kScrollInfoRange | ui::kScrollInfoPage | ui::kScrollInfoPos;
    info.min = 0;
    info.max = max;
    info.page = static_cast<uint64_t>(page);
    info.pos = position;
    Send(bar, info);
}

void WINDOWSCROLLBARS::SetBarPosition(int32_t bar, int64_t position) {
    ui::ScrollInfo info;
    info.mask = ui::kScrollInfoPos;
    info.pos = position;
    Send(bar, info);
}

void WINDOWSCROLLBARS::HideBar(int32_t bar) {
    ui::ScrollInfo info;
    info.mask = ui::kScrollInfoRange | ui::kScrollInfoPage | ui::kScrollInfoPos;
    Send(bar, info);
}

// ---- Life of a view ----

WINVIEW::WINVIEW(CONFIG_SWITCH* configuration) : config(configuration) {
    if (config) config->Retain();
    horizontalBar.bar = kHorizontalBar;
    verticalBar.bar = kVerticalBar;
    windowNumber = SmallestFreeWindowNumber();
    WINVIEW** link = &firstView;
    while (*link)
        link = &(*link)->nextView;
    *link = this;
    placement.OpenSettings(config, windowNumber);
    dialogs.StartInCurrentDirectory();
    showLineFeed = ReadFlag(config, "ShowLineFeed", 0);
    disableAltMenuBarToggle = ReadFlag(config, "DisableAltMenuBarToggle", 1);
    positionsKnown = PlatformPlacesWindows(ui::PlatformName()) ? 1 : 0;
    colorScheme = SelectColorScheme(config, ui::GetSysColor(ui::kSysColorWindow),
                                    ui::GetSysColor(ui::kSysColorWindowText));
    RaiseInstanceCount();
}

WINVIEW::~WINVIEW() {
    // Documents still in the ring must not keep calling a view that is gone.
    DocumentEntry* current = ring.Current();
    if (current && current->source) current->source->RemoveMonitor(this);
    ring.Clear();
    for (WINVIEW** link = &firstView; *link; link = &(*link)->nextView) {
        if (*link == this) {
            *link = nextView;
            break;
        }
    }
    placement.CloseSettings();
    if (config) config->Release();
    LowerInstanceCount();
}

void WINVIEW::Retain() {
    referenceCount++;
}

void WINVIEW::Release() {
    if (--referenceCount == 0) delete this;
}

void WINVIEW::Close() {
    closing = 1;
    if (window != ui::Window::None)
        DestroyWindowFromAnyThread(window);
    else
        TeardownView(this);
}

WINVIEW* FirstView() {
    return firstView;
}

WINVIEW* CreateView(CONFIG_SWITCH* config) {
    if (ReadFlag(config, "SingleWindow", 0) && firstView && !firstView->closing &&
        firstView->window != ui::Window::None) {
        WINVIEW* view = firstView;
        view->Retain();
        ui::SetForegroundWindow(view->window);
        return view;
    }
    auto* view = new (std::nothrow) WINVIEW(config);
    if (!view) return nullptr;
    bool built =
        view->placement.Settings() && CreateViewWindow(view) && CreateStandingDialogs(view);
    if (built) {
        view->commandControl = CreateCommandControl(view, &view->reporter);
        built = view->commandControl != nullptr;
    }
    if (built) {
        ShowViewWindow(view);
        return view;
    }
    view->closing = 1;
    if (view->window != ui::Window::None)
        DestroyWindowFromAnyThread(view->window);
    else
        TeardownView(view);
    view->Release();
    return nullptr;
}

void RequestViewClose(WINVIEW* view) {
    if (view->commandControl) {
        const CommandRecord* queryClose = FindCommand("QueryClose");
        if (queryClose) {
            view->commandControl->RunCommand(queryClose, nullptr);
            return;
        }
    }
    view->Close();
}

void CloseAllViews() {
    WINVIEW* view = firstView;
    if (view) view->Retain();
    while (view) {
        WINVIEW* next = view->nextView;
        if (next) next->Retain();
        RequestViewClose(view);
        view->Release();
        view = next;
    }
}

namespace {

bool OpenFilesInNewView(CONFIG_SWITCH* config, const char* const* names, size_t count) {
    WINVIEW* view = CreateView(config);
    if (!view) return false;
    view->OpenFiles(names, static_cast<uint32_t>(count));
    view->Release();
    return true;
}

} // namespace

void InstallViewHooks() {
    displayHooks.openFilesInView = OpenFilesInNewView;
    closeAllViews = CloseAllViews;
    // A view's teardown waits for its command thread, which may itself wait for work on this
    // thread; the wait keeps that work running.
    SetUIWorkPump([] { RunPendingWork(); });
}

// ---- The ring ----

void* WINVIEW::QueryInterface(const char* name) {
    DocumentEntry* current = ring.Current();
    if (!current || !current->source) return nullptr;
    void* found = current->source->QueryInterface(name);
    if (!found && name && std::strcmp(name, "SOURCE") == 0) {
        current->source->Retain();
        found = current->source;
    }
    return found;
}

void WINVIEW::OpenFiles(const char* const* names, uint32_t count) {
    if (closing || count == 0 || !commandControl) return;
    commandControl->OpenFiles(names, count);
}

bool WINVIEW::AddSource(SOURCE* source) {
    if (!source) return false;
    bool added = false;
    RunThere(this, [&] {
        DocumentEntry* entry = ring.Insert(source);
        if (!entry) return;
        ShowEntry(entry);
        added = true;
    });
    if (!added && !closing) ReportLowMemory("editor\\winview3 69");
    return added;
}

void WINVIEW::CloseSource() {
    bool ran = RunThere(this, [&] {
        DocumentEntry* old = ring.Current();
        if (!old) return;
        ShowEntry(ring.AfterRemoving());
        old->Release();
    });
    if (!ran && !closing) ReportLowMemory("editor\\winview3 113");
}

void WINVIEW::SelectPreviousSource() {
    bool ran = RunThere(this, [&] {
        if (DocumentEntry* current = ring.Current()) ShowEntry(current->Previous());
    });
    if (!ran && !closing) ReportLowMemory("editor\\winview3 136");
}

void WINVIEW::SelectNextSource() {
    bool ran = RunThere(this, [&] {
        if (DocumentEntry* current = ring.Current()) ShowEntry(current->next);
    });
    if (!ran && !closing) ReportLowMemory("editor\\winview3 158");
}

bool WINVIEW::SelectSourceByName(const char* name) {
    char full[kMaxPath] = "";
    if (name && *name && !GetFullPath(nullptr, name, full, sizeof full)) return false;
    bool found = false;
    bool ran = RunThere(this, [&] { found = SelectByNameHere(full); });
    if (!ran && !closing) ReportLowMemory("editor\\winview3 220");
    return found;
}

bool WINVIEW::SelectByNameHere(const char* fullName) {
    DocumentEntry* entry = ring.FindByName(fullName);
    if (!entry) return false;
    ShowEntry(entry);
    return true;
}

SOURCE* WINVIEW::SourceAfter(SOURCE* source) {
    return ring.SourceAfter(source);
}

void WINVIEW::ShowEntry(DocumentEntry* entry) {
    DocumentEntry* current = ring.Current();
    if (entry == current) return;
    if (current) {
        current->savedHorizontal = horizontalBar.position;
        current->savedVertical = verticalBar.position;
        if (current->source) current->source->RemoveMonitor(this);
    }
    ring.SetCurrent(entry);
    lineCount = 0;
    if (entry && entry->source) {
        entry->source->AddMonitor(this);
        lineCount = entry->source->LineCount();
    }
    ui::Rect client = ClientRect();
    horizontalBar.SetRange((entry ? entry->maxWidth : 0) + 2 * kTextMargin, client.Width(),
                           entry ? entry->savedHorizontal : 0, nullptr);
    verticalBar.SetRange(viewport.TextHeight(lineCount), client.Height(),
                         entry ? entry->savedVertical : 0, nullptr);
    InvalidateAll();
    UpdateTitle();
}

void WINVIEW::Refresh() {
    if (OnUIThread()) {
        UpdateTitle();
        InvalidateAll();
        return;
    }
    if (closing) return;
    // From another thread the refresh does not wait; the work item keeps the view alive.
    Retain();
    auto refresh = [](void* argument) {
        auto* view = static_cast<WINVIEW*>(argument);
        if (!view->closing) {
            view->UpdateTitle();
            view->InvalidateAll();
        }
        view->Release();
    };
    if (!RunOnUIThread(refresh, this)) Release();
}

// ---- Cursor, caret and scrolling ----

int32_t WINVIEW::PageLines() {
    return viewport.PageLines();
}

void WINVIEW::RecomputePageLines() {
    viewport.RecomputePageLines(ClientRect().Height());
}

int32_t WINVIEW::GetCaretShape() {
    return caretShape;
}

void WINVIEW::SetCaretShape(int32_t shape) {
    bool ran = RunThere(this, [&] {
        if (closing || shape == caretShape) return;
        caretShape = shape;
        if (hasFocus) {
            ui::HideCaret(window);
            CreateViewCaret();
        }
    });
    if (!ran) caretShape = shape;
}

int32_t WINVIEW::CaretWidth() const {
    if (caretShape == kCaretInsert)
        return viewport.CellWidth() / 4 > 2 ? viewport.CellWidth() / 4 : 2;
    return viewport.CellWidth();
}

void WINVIEW::CreateViewCaret() {
    if (window == ui::Window::None) return;
    ui::CreateCaret(window, CaretWidth(), viewport.CellHeight());
    PlaceCaret();
    ui::ShowCaret(window);
}

void WINVIEW::PlaceCaret() {
    DocumentEntry* current = ring.Current();
    if (!hasFocus) return;
    int64_t x = kCaretAway, y = kCaretAway;
    if (current) {
        viewport.CellTopLeft(current->cursor, horizontalBar.position, verticalBar.position, &x, &y);
        // The insert caret, a bar, stands centred on the cell's left edge.
        if (caretShape == kCaretInsert) x -= CaretWidth() / 2;
        if (x < kCaretLimitLow || x > kCaretLimitHigh || y < kCaretLimitLow || y > kCaretLimitHigh)
            x = y = kCaretAway;
    }
    ui::SetCaretPos(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

Selection WINVIEW::CurrentCursor() const {
    DocumentEntry* current = ring.Current();
    if (!current) return {};
    return {current->anchor, current->cursor, current->selectionKind};
}

Selection WINVIEW::GetCursor() {
    return CurrentCursor();
}

void WINVIEW::SetCursor(const Selection& selection, bool follow) {
    if (closing) return;
    Selection was = CurrentCursor();
    auto keep = [](uint64_t wanted, uint64_t old) {
        return wanted == kKeepPosition ? old : wanted;
    };
    Selection wanted{{keep(selection.anchor.line, was.anchor.line),
                      keep(selection.anchor.column, was.anchor.column)},
                     {keep(selection.cursor.line, was.cursor.line),
                      keep(selection.cursor.column, was.cursor.column)},
                     selection.kind == kKeepKind ? was.kind : selection.kind};
    const bool fromCommand = !OnUIThread();
    if (!RunThere(this, [&] { SetCursorHere(wanted, follow, fromCommand); }) && ring.Current() &&
        !closing) {
        // The window cannot be reached: keep the position so the next command still sees it.
        ring.Current()->cursor = wanted.cursor;
        ring.Current()->anchor = wanted.anchor;
        ring.Current()->selectionKind = wanted.kind;
    }
}

void WINVIEW::SetCursorHere(Selection wanted, bool follow, bool fromCommand) {
    DocumentEntry* current = ring.Current();
    if (closing) return;
    if (!current) {
        PlaceCaret();
        return;
    }
    // The values may have changed while the hand-over waited; "keep" was resolved against the
    // entry as the caller saw it, which is what the caller asked for.
    Selection was = CurrentCursor();
    // The bars change with the rows at the flush that follows a command.
    if (fromCommand) barOutput.Hold();
    current->cursor = wanted.cursor;
    current->anchor = wanted.anchor;
    current->selectionKind = wanted.kind;

    bool rangesChanged = false;
    uint64_t lines = current->source ? current->source->LineCount() : 0;
    if (lines != lineCount) {
        lineCount = lines;
        rangesChanged = true;
    }
    int64_t width = CellsToPixels(wanted.cursor.column + 1, viewport.CellWidth()) + 2 * kTextMargin;
    if (width > current->maxWidth) {
        current->maxWidth = width;
        rangesChanged = true;
    }
    bool scrolled = rangesChanged && UpdateScrollRanges();

    if (mouse.Button() == 0) {
        ScrollPositions now{horizontalBar.position, verticalBar.position};
        ScrollPositions want = KeepCursorVisible(Geometry(), now, wanted.cursor, was.cursor.line,
                                                 follow || scrollLock);
        scrolled |= ScrollToCells(now, want);
    }
    // A command's rows are repainted when its queue runs empty (or a paint begins), which
    // always flushes; moving the caret then as well makes the caret's cell part of that one
    // paint instead of a paint of its own a moment earlier.
    // A scroll is left for the flush, which moves the pixels and places the caret after them.
    if (fromCommand || scrolled)
        viewport.DeferCaret();
    else if (hasFocus)
        PlaceCaret();
    MarkSelectionChange(viewport.Dirty(), was, wanted);
    // A command's flush follows when its queue runs empty; here nothing else would move the
    // pixels and the caret.
    if (scrolled && !fromCommand) FlushDirtyLines();
    // The title shows the cursor position, which changes with nearly every call; setting the
    // caption is skipped when its text is the same.
    UpdateTitle();
}

bool WINVIEW::KeepCursorInView() {
    DocumentEntry* current = ring.Current();
    if (!current || closing) return false;
    const ScrollPositions now{horizontalBar.position, verticalBar.position};
    const ScrollPositions want =
        KeepCursorVisible(Geometry(), now, current->cursor, current->cursor.line, false);
    return ScrollToCells(now, want);
}

bool WINVIEW::ScrollToCells(const ScrollPositions& now, const ScrollPositions& want) {
    // A move that scrolls lands on whole cells; rounding towards the end keeps the cursor's
    // cell in view, since its own edge is a whole cell.
    bool changed = false;
    if (want.vertical != now.vertical)
        changed |= verticalBar.SetPosition(
            SnapToCells(verticalBar, want.vertical, viewport.CellHeight(), CellRounding::Up));
    if (want.horizontal != now.horizontal)
        changed |= horizontalBar.SetPosition(
            SnapToCells(horizontalBar, want.horizontal, viewport.CellWidth(), CellRounding::Up));
    return changed;
}

ui::Rect WINVIEW::ClientRect() const {
    if (window == ui::Window::None) return {};
    return ui::GetClientRect(window);
}

ViewGeometry WINVIEW::Geometry() const {
    return viewport.Geometry(ClientRect());
}

void WINVIEW::GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                             int64_t* lastColumn) {
    VisibleCells area{0, 0, 0, 0};
    RunThere(this, [&] {
        area = ComputeVisibleArea(Geometry(), {horizontalBar.position, verticalBar.position});
    });
    if (firstLine) *firstLine = area.firstLine;
    if (firstColumn) *firstColumn = area.firstColumn;
    if (lastLine) *lastLine = area.lastLine;
    if (lastColumn) *lastColumn = area.lastColumn;
}

void WINVIEW::Scroll(int64_t lines, int64_t columns) {
    RunThere(this, [&] { ScrollHere(lines, columns); });
}

void WINVIEW::ScrollHere(int64_t lines, int64_t columns) {
    DocumentEntry* current = ring.Current();
    if (!current) return;
    ViewGeometry g = Geometry();
    bool changed = false;
    if (lines != 0)
        changed |= verticalBar.SetPosition(SnapToCells(
            verticalBar, ScrollLineTarget(g, verticalBar.position, lines, current->cursor.line),
            g.cellHeight, CellRounding::Up));
    if (columns == kSmallest) {
        changed |= horizontalBar.SetPosition(0);
    } else if (columns == kLargest) {
        changed |= horizontalBar.SetPosition(kLargest);
    } else if (columns != 0) {
        int64_t step = columns > 0
                           ? CellsToPixels(static_cast<uint64_t>(columns), g.cellWidth)
                           : -CellsToPixels(0 - static_cast<uint64_t>(columns), g.cellWidth);
        int64_t p = ScrollBar::SaturatedAdd(horizontalBar.position, step);
        if (p < 0) p = 0;
        // Scrolling right past the widest row seen widens the scrollable area.
        if (current->maxWidth + 2 * kTextMargin < g.clientWidth + p) {
            current->maxWidth = g.clientWidth + p - 2 * kTextMargin;
            changed |= UpdateScrollRanges();
        }
        changed |=
            horizontalBar.SetPosition(SnapToCells(horizontalBar, p, g.cellWidth, CellRounding::Up));
    }
    if (changed) RepaintScrolled();
}

void WINVIEW::ScrollCursorTop() {
    Scroll(kLargest - 1, 0);
}
void WINVIEW::ScrollCursorCenter() {
    Scroll(kSmallest + 2, 0);
}
void WINVIEW::ScrollCursorBottom() {
    Scroll(kSmallest + 1, 0);
}

void WINVIEW::AttachScrollBars() {
    barOutput.window = window;
    horizontalBar.output = &barOutput;
    verticalBar.output = &barOutput;
}

bool WINVIEW::UpdateScrollRanges() {
    DocumentEntry* current = ring.Current();
    ui::Rect client = ClientRect();
    if (client.Height() == 0) return false;
    bool changed = false;
    bool shownChanged = false;

    DialogMargins margins;
    ui::Window find = dialogs.Find() ? DialogWindow(dialogs.Find()) : ui::Window::None;
    // Where positions are unknown every window reads as standing at the screen's corner; a
    // margin worked out from that would be a phantom, so none is reserved.
    if (find != ui::Window::None && positionsKnown) {
        ui::Rect r = ui::GetWindowRect(find);
        ui::Point corner = ui::ScreenToClient(window, {r.left, r.top});
        margins = FindDialogMargins(corner.x, corner.y, r.Width(), r.Height(), client.Width(),
                                    client.Height());
    }
    if (margins.top != viewport.TopMargin() || margins.bottom != viewport.BottomMargin()) {
        int32_t newDialogMargin = margins.top + margins.bottom;
        // The text stays where it is on the screen while the dialog covers more or less of it.
        int64_t wanted = verticalBar.position + (margins.top - viewport.TopMargin());
        verticalBar.SetRange(verticalBar.total + newDialogMargin - viewport.DialogMargin(),
                             client.Height(), wanted, &shownChanged);
        if (shownChanged) client = ClientRect();
        if (verticalBar.position != wanted) changed = true;
        viewport.SetMargins(margins.top, margins.bottom);
    }
    auto setVertical = [&] {
        changed |= verticalBar.SetRange(
            GridTotal(viewport.TextHeight(lineCount), client.Height(), viewport.CellHeight()),
            client.Height(), verticalBar.position, &shownChanged);
        if (shownChanged) client = ClientRect();
    };
    setVertical();
    int64_t width = (current ? current->maxWidth : 0) + 2 * kTextMargin;
    changed |= horizontalBar.SetRange(GridTotal(width, client.Width(), viewport.CellWidth()),
                                      client.Width(), horizontalBar.position, &shownChanged);
    if (shownChanged) {
        client = ClientRect();
        setVertical();
    }
    return changed;
}

// ---- Rows to repaint ----

void WINVIEW::InvalidateAll() {
    viewport.MarkAll();
    PlaceCaret();
    FlushDirtyLines();
}

void WINVIEW::RepaintScrolled() {
    viewport.DeferCaret();
    FlushDirtyLines();
}

void WINVIEW::MoveShownPixels() {
    int64_t dx = 0, dy = 0;
    viewport.MoveShown(horizontalBar.position, verticalBar.position, &dx, &dy);
    if (dx == 0 && dy == 0) return;
    // The panning origin stays where it is on the screen, so its pixels must not move.
    const ui::Rect client = ClientRect();
    if (mouse.Panning() || dx <= -client.Width() || dx >= client.Width() ||
        dy <= -client.Height() || dy >= client.Height()) {
        viewport.MarkAll();
        return;
    }
    ui::ScrollWindow(window, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
}

void WINVIEW::FlushDirtyLines() {
    RunThere(this, [&] {
        barOutput.Release();
        DirtyLines& dirty = viewport.Dirty();
        DocumentEntry* current = ring.Current();
        if (dirty.count != 0) {
            uint64_t last = dirty.count - 1;
            if (current && current->source && dirty.ends[last] > LineAsRange(lineCount)) {
                uint64_t lines = current->source->LineCount();
                if (lines != lineCount) {
                    lineCount = lines;
                    if (UpdateScrollRanges()) dirty.starts[last] = kSmallest;
                }
            }
        }
        // The whole view is repainted anyway; otherwise the pixels move before the caret is
        // placed, so that the caret's cells are repainted where it ends up.
        if (dirty.WholeView()) {
            viewport.SetShown(horizontalBar.position, verticalBar.position);
        } else {
            MoveShownPixels();
        }
        if (viewport.TakeCaretPending()) PlaceCaret();
        if (dirty.count == 0) return;
        if (dirty.WholeView()) {
            ui::InvalidateRect(window, nullptr);
            PlaceCaret();
            dirty.Clear();
            return;
        }
        PixelBand bands[DirtyLines::kMaxRanges];
        uint32_t n = viewport.DirtyBandsAt(verticalBar.position, ClientRect().Height(), bands);
        for (uint32_t i = 0; i < n; i++) {
            ui::Rect r{0, static_cast<int32_t>(bands[i].y), 16383,
                       static_cast<int32_t>(bands[i].y + bands[i].height)};
            ui::InvalidateRect(window, &r);
        }
        dirty.Clear();
    });
}

void WINVIEW::TextChanged(SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                          uint64_t firstLine, uint64_t lastLine) {
    if (!ring.Current() || source != ring.Current()->source) return;
    // A change that adds or removes line feeds moves every row below it.
    viewport.MarkLines(firstLine, firstLine == lastLine ? firstLine : ~uint64_t{0});
}

uint64_t WINVIEW::RenderCells(uint64_t line, uint64_t column, uint64_t count, uint64_t* cells,
                              uint8_t* attributes, uint8_t* rest) {
    if (rest) *rest = kAttributeNormal;
    if (!ring.Current() || !ring.Current()->source || line >= lineCount) return 0;
    if (count > 1000) count = 1000;
    Selection selection = CurrentCursor();
    TEXTSTREAM* words = selection.kind == kSelectWord
                            ? ring.Current()->source->QueryInterface("TEXTSTREAM")
                            : nullptr;
    OrderedSelection s = selection.Normalised(words);
    if (words) words->Release();
    uint8_t trailing = kAttributeNormal;
    const DisplayLineRequest request{{line, column}, count, s, markerChars};
    uint64_t written =
        ring.Current()->source->ReadDisplayCells(request, cells, attributes, &trailing);
    if (rest) *rest = trailing;
    return written;
}

// ---- Title ----

void WINVIEW::UpdateTitle() {
    DocumentEntry* current = ring.Current();
    TitleInfo info;
    info.appTitle = appTitle;
    bool modified = false, readOnly = false;
    if (current && current->source) {
        SOURCE* source = current->source;
        info.hasDocument = true;
        info.cursor = current->cursor;
        if (showLineFeed) info.lineFeedName = source->LineFeedName(current->cursor.line);
        // UTF-8 goes without saying; a code page is named, as its characters differ.
        if (source->GetEncoding() != TextEncoding::Utf8)
            info.encodingName = ShownEncodingName(source->GetEncoding());
        info.recording = commandControl && commandControl->IsRecording();
        info.fileName = source->FileName();
        source->GetState(&modified, &readOnly);
        info.modified = modified;
        info.readOnly = readOnly;
    }
    char text[kTitleSize];
    FormatTitle(info, text, sizeof text);
    if (std::strcmp(text, title) == 0) return;
    std::memcpy(title, text, sizeof title);
    if (window != ui::Window::None) ui::SetWindowText(window, title);
}

// ---- Dialogs ----

// A closing view asks nothing more: a question would wait for a dialog that is going away.
void WINVIEW::ShowMessage(const char* title, const char* text) {
    if (dialogs.Message() && !closing) ShowMessageRequest(this, title, text, false, kDefaultYes);
}

void WINVIEW::ShowMessageAgain(const char* title, const char* text) {
    ShowMessage(title, text);
}

int32_t WINVIEW::AskQuestion(const char* title, const char* text, uint32_t buttons) {
    if (!dialogs.Message()) return kAnswerNone;
    if (closing) return kAnswerCancel;
    return ShowMessageRequest(this, title, text, true, buttons);
}

namespace {

void OpenDialogDone(ui::SystemDialog dialog, void* context, bool shown, int32_t result,
                    const char* name, bool moreFollow) {
    auto* view = static_cast<WINVIEW*>(context);
    if (!view->closing) {
        if (!shown) {
            view->ShowMessage(nullptr, kCannotShowDialog);
        } else if (result == ui::kDialogConfirmed && name && *name) {
            if (!moreFollow) view->dialogs.RememberFolderOf(name);
            if (view->commandControl) view->commandControl->OpenFile(name);
        }
    }
    if (!moreFollow) {
        if (view->dialogs.OpenRequest() == dialog)
            view->dialogs.SetOpenRequest(ui::SystemDialog::None);
        view->Release();
    }
}

struct SaveAsWait {
    char* buffer;
    size_t size;
    int32_t result;
    bool done;
    ThreadRecord* caller;
    bool tooLong = false; // a name was chosen that does not fit the buffer
};

void SaveDialogDone(ui::SystemDialog, void* context, bool shown, int32_t result, const char* name) {
    auto* wait = static_cast<SaveAsWait*>(context);
    if (wait->done) return;
    wait->result = shown ? result : ui::kDialogFailed;
    if (wait->result == ui::kDialogConfirmed) {
        if (!name || !*name || std::strlen(name) >= wait->size) {
            // A name that does not fit is never cut short: it would name another file.
            wait->tooLong = name && *name;
            wait->result = ui::kDialogFailed;
        } else {
            std::memcpy(wait->buffer, name, std::strlen(name) + 1);
        }
    }
    wait->done = true;
    if (wait->caller) Wake(wait->caller);
}

} // namespace

void WINVIEW::QueryOpenFile() {
    RunThere(this, [&] {
        if (closing) return;
        if (dialogs.OpenRequest() != ui::SystemDialog::None) {
            ActivateSystemDialogRequest(dialogs.OpenRequest());
            return;
        }
        Retain();
        dialogs.SetOpenRequest(RequestOpenDialog(window, OpenDialogDone, this,
                                                 dialogs.LastDirectory(), kAllFilesFilter));
        if (dialogs.OpenRequest() == ui::SystemDialog::None) {
            ShowMessage(nullptr, kCannotRequestDialog);
            Release();
        }
    });
}

int32_t WINVIEW::QuerySaveAsFile(char* name, size_t size) {
    // The caller waits for the dialog; the user-interface thread itself cannot.
    if (!name || size == 0 || closing || OnUIThread()) return ui::kDialogFailed;
    Retain();
    SuspendProgress();
    SaveAsWait wait{name, size, ui::kDialogFailed, false, CurrentThread()};
    bool requested = false;
    RunThere(this, [&] {
        // A named document offers its name, in its folder.
        char folder[kMaxPath] = "";
        if (name[0]) StoreFolder(name, folder, sizeof folder);
        dialogs.SetSaveRequest(RequestSaveDialog(window, SaveDialogDone, &wait,
                                                 folder[0] ? folder : dialogs.LastDirectory(),
                                                 kAllFilesFilter, name[0] ? name : nullptr));
        requested = dialogs.SaveRequest() != ui::SystemDialog::None;
    });
    if (requested) {
        while (!wait.done)
            Wait();
        dialogs.SetSaveRequest(ui::SystemDialog::None);
        if (wait.result == ui::kDialogConfirmed) dialogs.RememberFolderOf(name);
    }
    // A closing view asks nothing more of its message dialog.
    if (!closing && !requested) ShowMessage(nullptr, kCannotRequestDialog);
    if (!closing && requested && wait.tooLong) {
        char text[120];
        snprintf(text, sizeof text,
                 "Save Failed.\nThe file name is too long: a name has at most %zu characters.",
                 size - 1);
        ShowMessage(nullptr, text);
    } else if (!closing && requested && wait.result == ui::kDialogFailed) {
        ShowMessage(nullptr, kCannotShowDialog);
    }
    ResumeProgress();
    Release();
    return wait.result;
}

bool WINVIEW::QuerySearch(const char* searchText, const char* replaceText, uint32_t flags) {
    bool ran = false;
    RunThere(this, [&] {
        if (!closing) ran = OpenFindDialog(this, searchText, replaceText, flags);
    });
    return ran;
}

bool WINVIEW::QueryGoto(uint64_t line) {
    bool ran = false;
    RunThere(this, [&] {
        if (!closing) ran = OpenGotoDialog(this, line);
    });
    return ran;
}

void WINVIEW::ShowNotification(const char* text) {
    if (!closing) ShowNotificationText(this, text);
}

void WINVIEW::Abort() {
    reporter.Cancel();
}

void WINVIEW::SetPendingCount(uint64_t count) {
    if (count == 0) FlushDirtyLines();
    reporter.SetPendingForProgress(count);
}

CONFIG_SWITCH* WINVIEW::GetConfig() {
    return config;
}

void WINVIEW::QueryMainMenu() {
    if (window == ui::Window::None || closing) return;
    if (!OnUIThread()) {
        // The menu waits for the user; the command thread need not.
        ui::PostMessage(window, ui::kMsgCommand, kMenuQueryMainMenu, 0);
        return;
    }
    if (ui::GetMenu(window) != ui::Menu::None) {
        ui::PostMessage(window, ui::kMsgSysCommand, ui::kScKeyMenu, 0);
        return;
    }
    ui::Point corner = ui::ClientToScreen(window, {0, 0});
    ui::TrackPopupMenu(fullMenu, 0, corner.x, corner.y, window);
}

bool WINVIEW::HasMenuBar() {
    bool shown = false;
    RunThere(this,
             [&] { shown = window != ui::Window::None && ui::GetMenu(window) != ui::Menu::None; });
    return shown;
}

void WINVIEW::QueryAbout() {
    RunThere(this, [&] {
        if (!closing) ShowAboutBox();
    });
}

} // namespace varn
