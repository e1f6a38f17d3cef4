// The view's modeless dialogs: the shared base and its dialog procedure, the progress dialog
// with its progress bar control, the message and question dialog with its queue of requests
// from any thread, the notification, the Find and Goto Line dialogs and the text window. Each
// dialog object belongs to its view's slot while it exists; all windows live on the
// user-interface thread. Called by the view, its window and the command layer.
#include "ui/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "base/reporter.h"
#include "base/threads.h"
#include "config/config.h"
#include "process/startup.h"
#include "resources/templates.h"
#include "ui/textwindow.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"

namespace varn {

namespace {

// Timers are set per window, so the progress dialog and the notification can share this id.
constexpr uint32_t kDialogTimer = 1;
constexpr uint32_t kProgressTimerMs = 150;
constexpr uint32_t kProgressDelayMs = 2000;
constexpr uint32_t kNotifyTimerMs = 100;
constexpr uint32_t kNotifyDismissMs = 300;
constexpr uint32_t kNotifyShowMs = 2000;
constexpr uint32_t kMsgSetProgress = ui::kMsgUser + 100; // lParam: uint64_t[2] total, position

// Until a user-interface thread has been recorded, whichever thread calls counts as that thread.
bool OnUIThread() {
    ThreadRecord* uiThread = UIThread();
    return !uiThread || CurrentThread() == uiThread;
}

// Whether time a has come, on the wrapping 32-bit clock.
bool Reached(uint32_t now, uint32_t a) {
    // The signed difference survives the wrap: with a = 0xFFFFFFFE and now = 5 it is 7, so the
    // time has come. This holds while the two ticks lie less than 2^31 ms apart.
    return int32_t(now - a) >= 0;
}

// A null text is taken as an empty one. The buffer must have room for at least the terminator.
void CopyText(char* buffer, size_t size, const char* text) {
    buffer[0] = 0;
    AppendText(buffer, size, text ? text : "");
}

// The object arrives as lParam of kMsgInitDialog and is kept in the window's data, where later
// messages find it. A message that finds no object there is answered 0, and so left to the default
// handling.
intptr_t DialogProc(ui::Window window, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    WINVIEWDIALOG* dialog = nullptr;
    if (message == ui::kMsgInitDialog) {
        dialog = reinterpret_cast<WINVIEWDIALOG*>(lParam);
        if (!dialog) return 0;
        ui::SetWindowData(window, dialog);
        dialog->window = window;
    } else {
        dialog = static_cast<WINVIEWDIALOG*>(ui::GetWindowData(window));
    }
    if (!dialog) return 0;
    // A handler may close the dialog, and the nested kMsgDestroy then gives up the window's
    // reference. This one keeps the object alive for the accesses after the handler returns.
    dialog->Retain();
    intptr_t result = 0;
    switch (message) {
    // OnDestroy still sees the window handle. The link between window and object is cut in both
    // directions afterwards, so that a late message finds no object and the object no dead window.
    case ui::kMsgDestroy:
        dialog->OnDestroy();
        ui::SetWindowData(window, nullptr);
        dialog->window = ui::Window::None;
        ForgetDialog(window);
        break;
    case ui::kMsgMove:
    case ui::kMsgSize:
        // Only the Find dialog takes part in the view's scroll ranges, so moves and resizes of the
        // others are ignored.
        if (dialog->view && dialog->view->dialogs.Find() == dialog &&
            dialog->view->UpdateScrollRanges())
            dialog->view->InvalidateAll();
        break;
    // The close box counts as Cancel, so each dialog class decides what it means: Find closes,
    // while the progress dialog aborts the command and keeps its window.
    case ui::kMsgClose:
        dialog->OnCommand(ui::kIdCancel);
        result = 1;
        break;
    case ui::kMsgInitDialog:
        dialog->OnInitDialog();
        result = 1;
        break;
    case ui::kMsgCommand:
        dialog->OnCommand(int32_t(ui::LowWord(wParam)));
        result = 1;
        break;
    case ui::kMsgTimer:
        dialog->OnTimer();
        result = 1;
        break;
    default:
        break;
    }
    dialog->Release();
    return result;
}

// ---- The progress bar control ----

struct ProgressBarState {
    // The width last painted or due to be painted, kept so that a new position can be compared
    // with it.
    int64_t filled = 0;
};

// The window owns its state: kMsgCreate makes it, kMsgDestroy deletes it. Answering -1 to
// kMsgCreate makes the window's creation fail.
ui::LResult ProgressBarProc(ui::Window window, uint32_t message, ui::WParam wParam,
                            ui::LParam lParam) {
    auto* state = static_cast<ProgressBarState*>(ui::GetWindowData(window));
    switch (message) {
    case ui::kMsgCreate: {
        auto* made = new (std::nothrow) ProgressBarState();
        if (!made) return -1;
        ui::SetWindowData(window, made);
        return 0;
    }
    case ui::kMsgDestroy:
        delete state;
        ui::SetWindowData(window, nullptr);
        return 0;
    case kMsgSetProgress:
        if (state && lParam) {
            const auto* values = reinterpret_cast<const uint64_t*>(lParam);
            const int64_t filled =
                ProgressFill(ui::GetClientRect(window).Width(), values[0], values[1]);
            // Progress too small to move the bar by a pixel causes no repaint, which avoids
            // flicker during frequent updates.
            if (filled != state->filled) {
                state->filled = filled;
                ui::InvalidateRect(window, nullptr);
            }
        }
        return ui::DefaultWindowProc(window, message, wParam, lParam);
    case ui::kMsgPaint: {
        ui::PaintInfo info;
        ui::PaintContext* context = ui::BeginPaint(window, &info);
        if (!context) return 0;
        const ui::Rect r = ui::GetClientRect(window);
        // Three pixels are the least that leave one inside the one-pixel frame. ProgressFill sets
        // the same lower limit.
        const int32_t w = std::max(3, r.Width());
        const int32_t h = std::max(3, r.Height());
        const ui::Color shadow = ui::GetSysColor(ui::kSysColor3DShadow);
        const ui::Color light = ui::GetSysColor(ui::kSysColor3DHighlight);
        ui::FillRect(context, {0, 0, w, 1}, shadow);
        ui::FillRect(context, {0, 0, 1, h}, shadow);
        ui::FillRect(context, {w - 1, 0, w, h}, light);
        ui::FillRect(context, {0, h - 1, w, h}, light);
        // The stored width may date from a wider control, so it is limited again to the present
        // inside. With w = 100 and 40 filled, the bar covers x from 1 to 41 and the background 41
        // to 99; together they cover the whole inside, so no separate erase is needed.
        const int32_t filled = int32_t(std::min<int64_t>(state ? state->filled : 0, w - 2));
        ui::FillRect(context, {1, 1, 1 + filled, h - 1}, 0x800000);
        ui::FillRect(context, {1 + filled, 1, w - 1, h - 1}, ui::GetSysColor(ui::kSysColor3DFace));
        ui::EndPaint(window, context);
        return 0;
    }
    default:
        return ui::DefaultWindowProc(window, message, wParam, lParam);
    }
}

bool progressClassRegistered = false;

void RegisterProgressBarClass() {
    // The flag is set only when registration succeeds, so after a failure the next progress dialog
    // tries again.
    if (progressClassRegistered) return;
    ui::WindowClass windowClass;
    windowClass.name = kProgressBarClass;
    windowClass.style = ui::kClassDoubleClicks;
    windowClass.procedure = ProgressBarProc;
    progressClassRegistered = ui::RegisterWindowClass(windowClass);
}

// ---- Work items for the user-interface thread ----

void ProgressRefreshWork(void* argument) {
    auto* dialog = static_cast<PROGRESSDIALOG*>(argument);
    // Cleared before the refresh, so that a change reported from here on can queue another run.
    dialog->queued = 0;
    dialog->Refresh();
    dialog->Release();
}

// Runs on the user-interface thread and gives back the reference that QueueRefresh took, which may
// be the last one.
void NotifyRefreshWork(void* argument) {
    auto* dialog = static_cast<WINVIEW_NOTIFYDIALOG*>(argument);
    dialog->queued = 0;
    dialog->Refresh();
    dialog->Release();
}

void MessageShowWork(void* argument) {
    auto* dialog = static_cast<WINVIEW_MESSAGEDIALOG*>(argument);
    // The dialog may have been torn down between the queuing and this call; the reference kept the
    // object, but its window and queue are finished with.
    if (!dialog->done) dialog->ShowNext();
    dialog->Release();
}

// Queues fn(dialog) on the user-interface thread once (flag set until it runs), holding a
// reference on the dialog until then.
void QueueRefresh(WINVIEWDIALOG* dialog, uint8_t* queued, void (*fn)(void*)) {
    // A run already waiting will read the dialog's fields when it starts, so it picks up this
    // change too.
    if (*queued) return;
    *queued = 1;
    // Taken before queuing, because the work may run and release it before RunOnUIThread returns.
    // When queuing fails, both the flag and the reference are undone, or no later refresh could be
    // queued.
    dialog->Retain();
    if (!RunOnUIThread(fn, dialog)) {
        *queued = 0;
        dialog->Release();
    }
}

// Shows a dialog just made in front, with the focus in its text field and the field's text
// selected, so that typing replaces it.
void ShowWithField(ui::Window window, int32_t field) {
    ui::ShowWindow(window, ui::kShowNormal);
    ui::SetForegroundWindow(window);
    ui::SetFocus(ui::GetDlgItem(window, field));
    ui::SelectDlgItemText(window, field);
}

} // namespace

// ---- WINVIEWDIALOG ----

WINVIEWDIALOG::WINVIEWDIALOG(WINVIEW* view, uint32_t templateId, DialogSlot slot)
    : view(view), templateId(templateId), slot(slot) {
    // The view is retained here and released in OnDestroy. The object starts with two references,
    // the creator's and the window's, and enters its slot without looking at what was there, so
    // callers check the slot first.
    view->Retain();
    RaiseInstanceCount();
    view->dialogs.Set(slot, this);
}

WINVIEWDIALOG::~WINVIEWDIALOG() {
    LowerInstanceCount();
}

// DialogProc sets the window field while CreateModelessDialog runs, so that field tells whether
// creation worked. On failure Close runs the teardown directly, which drops the window's
// reference; the creator's still keeps the object valid for the last line.
bool WINVIEWDIALOG::Create() {
    if (view && view->window != ui::Window::None)
        CreateModelessDialog(view->window, templateId, DialogProc, this);
    if (window == ui::Window::None) Close();
    return window != ui::Window::None;
}

void WINVIEWDIALOG::Retain() {
    referenceCount++;
}

// The object may be gone on return, so a caller must not touch it after giving up its own
// reference.
void WINVIEWDIALOG::Release() {
    if (--referenceCount == 0) delete this;
}

void WINVIEWDIALOG::Close() {
    if (window != ui::Window::None)
        DestroyWindowFromAnyThread(window);
    else
        OnDestroy();
}

void WINVIEWDIALOG::BringToFront() {
    if (window != ui::Window::None) ui::SetForegroundWindow(window);
}

void WINVIEWDIALOG::OnInitDialog() {}

void WINVIEWDIALOG::OnDestroy() {
    // A second pass would release the view and the window's reference twice.
    if (done) return;
    done = 1;
    const bool wasFind = view && slot == DialogSlot::Find;
    // The slot is cleared only if it still holds this dialog, so a successor stays in place.
    if (view && view->dialogs.Get(slot) == this) view->dialogs.Set(slot, nullptr);
    if (WINVIEW* owner = view) {
        // The slot is already empty here, so the view works out its ranges without the Find dialog
        // and can use the covered rows again.
        if (wasFind && owner->window != ui::Window::None && owner->UpdateScrollRanges())
            owner->InvalidateAll();
        // Cleared before the release, which may be the view's last, so that the dialog is not left
        // with a dangling pointer.
        view = nullptr;
        owner->Release();
    }
    Release(); // the window's reference
}

void WINVIEWDIALOG::OnCommand(int32_t) {}
void WINVIEWDIALOG::OnTimer() {}

// The size stays as it is. A dialog 300 wide over a client area 1000 wide that starts at x = 100
// goes to 100 + (1000 - 300) / 2 = 450. One larger than the area sticks out equally on both sides.
void WINVIEWDIALOG::CentreOverView() {
    if (!view || window == ui::Window::None || view->window == ui::Window::None) return;
    const ui::Rect client = ui::GetClientRect(view->window);
    const ui::Point origin = ui::ClientToScreen(view->window, {0, 0});
    const ui::Rect r = ui::GetWindowRect(window);
    ui::MoveWindow(window, origin.x + (client.Width() - r.Width()) / 2,
                   origin.y + (client.Height() - r.Height()) / 2, r.Width(), r.Height());
}

// ---- PROGRESSDIALOG ----

PROGRESSDIALOG::PROGRESSDIALOG(WINVIEW* view)
    : WINVIEWDIALOG(view, kTemplateProgress, DialogSlot::Progress) {
    // Done in the constructor because the class must be registered before Create builds the window
    // and its controls.
    RegisterProgressBarClass();
}

void PROGRESSDIALOG::OnInitDialog() {
    if (view) view->reporter.SetProgressUI(this);
}

void PROGRESSDIALOG::OnDestroy() {
    // This must come before the base teardown, which clears the view. A reporter that already
    // points to another object is left alone.
    if (view && view->reporter.progressUI == this) view->reporter.SetProgressUI(nullptr);
    WINVIEWDIALOG::OnDestroy();
}

void PROGRESSDIALOG::OnCommand(int32_t id) {
    // Cancel does not close the window: the dialog lasts as long as its view and is merely hidden
    // when progress ends.
    if (id == ui::kIdCancel && view) view->Abort();
}

void PROGRESSDIALOG::OnTimer() {
    // These ticks make the dialog appear once the delay is over, even if no further report
    // arrives.
    Refresh();
    // Long commands keep the text redrawn while they run.
    if (view) view->FlushDirtyLines();
}

void PROGRESSDIALOG::ShowProgress(bool hide, uint64_t newPending, uint64_t newTotal,
                                  uint64_t newPosition) {
    // The delay starts only on the change from hidden to reporting, so later reports don't put it
    // off. A first report at tick 10000 lets the window appear from 12000 on; a command that ends
    // before that never shows it.
    if (hidden && !hide) appearTime = ui::TickCount() + kProgressDelayMs;
    hidden = hide ? 1 : 0;
    pending = newPending;
    total = newTotal;
    position = newPosition;
    if (!queued) Refresh();
}

void PROGRESSDIALOG::ShowReport(const char* title, const char* text) {
    if (view) view->ShowMessage(title, text);
}

// Moves the window one step towards the state in the fields. It is called for new reports and on
// timer ticks, and may be repeated without harm.
void PROGRESSDIALOG::Refresh() {
    if (!OnUIThread()) {
        QueueRefresh(this, &queued, ProgressRefreshWork);
        return;
    }
    if (window == ui::Window::None) return;
    if (!hidden) {
        // The timer must start before the delay check, since its ticks bring control back here
        // when the delay has passed.
        if (!timerOn) timerOn = ui::SetTimer(window, kDialogTimer, kProgressTimerMs) ? 1 : 0;
        if (!Reached(ui::TickCount(), appearTime)) return;
        if (!visible) {
            // Shown without activation, so that typing still goes to the view.
            ui::ShowWindow(window, ui::kShowNoActivate);
            visible = 1;
        }
        // The array lives on this stack. That works because SendMessage returns only after the
        // control has handled the message; a posted message would find it gone.
        uint64_t values[2] = {total, position};
        ui::SendMessage(ui::GetDlgItem(window, kIdProgressBar), kMsgSetProgress, 0,
                        reinterpret_cast<ui::LParam>(values));
        // The text is written only when the count changes. shownPending starts as all ones, so an
        // initial count of 0 is written too.
        if (pending != shownPending) {
            char text[kFormatValueSize];
            ui::SetDlgItemText(window, kIdPendingCount, FormatValue(text, int64_t(pending), 0));
            shownPending = pending;
        }
    } else if (visible) {
        // Hiding takes two passes: this one hides the window and leaves the timer running, and the
        // next tick stops it. If the command ended during the delay, the window was never visible
        // and the timer is stopped at once.
        ui::ShowWindow(window, ui::kShowHide);
        visible = 0;
    } else if (timerOn) {
        ui::KillTimer(window, kDialogTimer);
        timerOn = 0;
    }
}

// Computes (w - 3) * p / (t - 1), rounded up and limited to the w - 2 pixels inside the frame. For
// width 102, total 101 and position 50 that is (99 * 50 + 99) / 100 = 50; position 101 gives 100,
// the full inside.
int64_t ProgressFill(int64_t width, uint64_t total, uint64_t position) {
    const uint64_t w = uint64_t(std::max<int64_t>(3, width));
    // At least 2, so that the division by t - 1 below cannot be by zero. A total of 0 or 1 doubles
    // the position to match: position 0 stays empty and position 1 fills the bar.
    uint64_t t = std::max<uint64_t>(total, 2);
    uint64_t p = total < 2 ? position * 2 : position;
    p = std::min(p, t);
    // Halving both keeps their ratio nearly the same and makes the product below fit in 64 bits.
    // Since p <= t, the sum is at most (w - 2) * t, which the loop brings down to half of
    // INT64_MAX or less.
    while (t > uint64_t(INT64_MAX) / (2 * w - 4)) {
        t /= 2;
        p /= 2;
    }
    // A position at or past the total would reach beyond the frame: the inside is the limit.
    return int64_t(std::min<uint64_t>(((w - 3) * p + t - 2) / (t - 1), w - 2));
}

// ---- WINVIEW_MESSAGEDIALOG ----

WINVIEW_MESSAGEDIALOG::WINVIEW_MESSAGEDIALOG(WINVIEW* view)
    : WINVIEWDIALOG(view, kTemplateMessage, DialogSlot::Message) {
    // The dialog's own request points to the dialog's buffers, so its text outlasts the strings of
    // the caller.
    own.title = ownTitle;
    own.text = ownText;
}

// Requests are answered in order of arrival. They are linked in place and not copied, so a request
// must stay alive until it is removed.
void WINVIEW_MESSAGEDIALOG::Append(MessageRequest* request) {
    request->next = nullptr;
    MessageRequest** at = &queue;
    while (*at)
        at = &(*at)->next;
    *at = request;
}

// Walking the links rather than the nodes makes the head no special case. A request that is not
// queued is left untouched.
void WINVIEW_MESSAGEDIALOG::Remove(MessageRequest* request) {
    for (MessageRequest** at = &queue; *at; at = &(*at)->next) {
        if (*at == request) {
            *at = request->next;
            request->next = nullptr;
            return;
        }
    }
}

void WINVIEW_MESSAGEDIALOG::ShowNext() {
    if (window == ui::Window::None) return;
    MessageRequest* head = queue;
    if (!head) {
        ui::ShowWindow(window, ui::kShowHide);
        return;
    }
    // The head is already on the screen; showing it again would take the focus back to the default
    // button.
    if (head->shown) return;
    // Hidden while its text and buttons change, so that the user does not see a mixture of two
    // requests.
    ui::ShowWindow(window, ui::kShowHide);
    char title[100];
    char text[400];
    CopyText(title, sizeof title, head->title);
    CopyText(text, sizeof text, head->text);
    ui::SetWindowText(window, title);
    ui::SetDlgItemText(window, kIdMessageText, text);
    const bool question = head->question != 0;
    for (int32_t id : {ui::kIdCancel, ui::kIdNo, ui::kIdYes})
        ui::ShowWindow(ui::GetDlgItem(window, id), question ? ui::kShowNormal : ui::kShowHide);
    ui::ShowWindow(ui::GetDlgItem(window, ui::kIdOk), question ? ui::kShowHide : ui::kShowNormal);
    // On entry the answer field holds the default choice. A plain message with neither Cancel nor
    // No as its default gets OK.
    const int32_t defaultButton = head->answer == kAnswerCancel ? ui::kIdCancel
                                  : head->answer == kAnswerNo   ? ui::kIdNo
                                  : question                    ? ui::kIdYes
                                                                : ui::kIdOk;
    ui::SetDefaultButton(window, defaultButton);
    ui::ShowWindow(window, ui::kShowNormal);
    ui::SetForegroundWindow(window);
    ui::SetFocus(ui::GetDlgItem(window, defaultButton));
    head->shown = 1;
}

// Commands are ignored unless the head is on the screen, so a stray click cannot answer a request
// that the user has not seen.
void WINVIEW_MESSAGEDIALOG::Answer(int32_t answer) {
    MessageRequest* head = queue;
    if (!head || !head->shown) return;
    head->answer = answer;
    head->shown = 0;
    // Unlinked before finished is set: a waiting thread keeps the request on its stack and may
    // return as soon as it sees the flag.
    Remove(head);
    head->finished = 1;
    if (head->waiter) Wake(head->waiter);
    if (view) view->Release(); // the reference taken when the request was queued
    ShowNext();
}

void WINVIEW_MESSAGEDIALOG::OnCommand(int32_t id) {
    switch (id) {
    case 0:
        ShowNext();
        break;
    case ui::kIdOk:
    // OK and Yes give the same answer, since a plain message shows only OK and a question only
    // Yes, No and Cancel.
    case ui::kIdYes:
        Answer(kAnswerYes);
        break;
    case ui::kIdCancel:
        Answer(kAnswerCancel);
        break;
    case ui::kIdNo:
        Answer(kAnswerNo);
        break;
    default:
        break;
    }
}

void WINVIEW_MESSAGEDIALOG::OnDestroy() {
    // No thread may stay blocked on a question of a view that goes away.
    while (MessageRequest* request = queue) {
        Remove(request);
        request->answer = kAnswerCancel;
        request->shown = 0;
        request->finished = 1;
        if (request->waiter) Wake(request->waiter);
        // Each queued request holds its own reference on the view. The base teardown clears the
        // view pointer, so it must come after this loop.
        if (view) view->Release();
    }
    WINVIEWDIALOG::OnDestroy();
}

// Two paths: the user-interface thread reuses the dialog's single own request and returns at once,
// while another thread queues a request on its stack and blocks until it is answered.
int32_t ShowMessageRequest(WINVIEW* view, const char* title, const char* text, bool question,
                           uint32_t defaultChoice) {
    auto* dialog = static_cast<WINVIEW_MESSAGEDIALOG*>(view->dialogs.Message());
    if (!dialog || dialog->done) return kAnswerNone;
    if (!title || !title[0]) title = appTitle;
    if (OnUIThread()) {
        // The user-interface thread cannot wait: its message replaces the one it showed last.
        if (dialog->own.shown) dialog->OnCommand(ui::kIdCancel);
        // The own request may still be waiting unseen behind another one. Appending it again while
        // it is linked would cut off the requests behind it and make it point to itself, so it is
        // taken out first, along with its view reference.
        for (MessageRequest* r = dialog->queue; r; r = r->next) {
            if (r == &dialog->own) {
                dialog->Remove(&dialog->own);
                view->Release();
                break;
            }
        }
        CopyText(dialog->ownTitle, sizeof dialog->ownTitle, title);
        CopyText(dialog->ownText, sizeof dialog->ownText, text);
        // The question flag and default choice of the caller are not used on this path; the
        // message gets a single OK button.
        dialog->own.question = 0;
        dialog->own.answer = int32_t(kDefaultYes);
        dialog->own.finished = 0;
        dialog->own.waiter = nullptr;
        dialog->Append(&dialog->own);
        view->Retain();
        // If another thread's request is on the screen, this does nothing and the own request
        // waits its turn.
        dialog->ShowNext();
        return kAnswerYes;
    }
    // The request and the strings it points to belong to this call, which therefore must not
    // return before the request is out of the queue.
    MessageRequest request;
    request.title = title;
    request.text = text ? text : "";
    request.question = question ? 1 : 0;
    request.answer = int32_t(defaultChoice);
    request.waiter = CurrentThread();
    dialog->Append(&request);
    view->Retain();
    // MessageShowWork gives this reference back. If the work cannot be queued, nobody will show
    // the request, so the link and both references are undone here.
    dialog->Retain();
    if (!RunOnUIThread(MessageShowWork, dialog)) {
        dialog->Remove(&request);
        view->Release();
        dialog->Release();
        return kAnswerNone;
    }
    SuspendProgress();
    // The flag decides, not the wake-up, so a Wait that returns early just waits again. Only the
    // request is read from here on, because the dialog may have been torn down meanwhile; in that
    // case the answer is kAnswerCancel.
    while (!request.finished)
        Wait();
    ResumeProgress();
    return request.answer;
}

// ---- WINVIEW_NOTIFYDIALOG ----

WINVIEW_NOTIFYDIALOG::WINVIEW_NOTIFYDIALOG(WINVIEW* view)
    : WINVIEWDIALOG(view, kTemplateNotify, DialogSlot::Notify) {}

void WINVIEW_NOTIFYDIALOG::Refresh() {
    if (!OnUIThread()) {
        QueueRefresh(this, &queued, NotifyRefreshWork);
        return;
    }
    if (window == ui::Window::None) return;
    // An empty buffer means hide. Showing a text empties the buffer, so the next call without a
    // new text hides the window; OnTimer and DismissNotification rely on this.
    if (text[0] == 0) {
        hidden = 1;
        ui::ShowWindow(window, ui::kShowHide);
        if (timerOn) ui::KillTimer(window, kDialogTimer);
        timerOn = 0;
        return;
    }
    // The window has no caption to show; the name lets the desktop (and tests) tell it by text.
    ui::SetWindowText(window, text);
    ui::SetDlgItemText(window, kIdMessageText, text);
    text[0] = 0;
    // Only a hidden window is centred and shown. A text that arrives while the window is up
    // replaces the old one in place.
    if (hidden) {
        hidden = 0;
        CentreOverView();
        ui::ShowWindow(window, ui::kShowNoActivate);
    }
    const uint32_t now = ui::TickCount();
    // Counted anew for each text: shown at tick 10000, it can be dismissed after 10300 and goes by
    // itself from 12000 on.
    dismissTime = now + kNotifyDismissMs;
    hideTime = now + kNotifyShowMs;
    if (!timerOn) timerOn = ui::SetTimer(window, kDialogTimer, kNotifyTimerMs) ? 1 : 0;
}

void WINVIEW_NOTIFYDIALOG::OnTimer() {
    if (Reached(ui::TickCount(), hideTime)) Refresh();
}

void ShowNotificationText(WINVIEW* view, const char* text) {
    auto* dialog = static_cast<WINVIEW_NOTIFYDIALOG*>(view->dialogs.Notify());
    if (!dialog || dialog->done) return;
    // A text not yet shown is overwritten by the newer one; a null or empty text hides the
    // notification.
    CopyText(dialog->text, sizeof dialog->text, text);
    dialog->Refresh();
}

void DismissNotification(WINVIEW* view) {
    auto* dialog = static_cast<WINVIEW_NOTIFYDIALOG*>(view->dialogs.Notify());
    if (!dialog || dialog->hidden) return;
    // The wait keeps a keystroke already under way from removing a text nobody has read. At
    // exactly dismissTime it still stays.
    if (int32_t(ui::TickCount() - dialog->dismissTime) > 0) dialog->Refresh();
}

// ---- FINDDIALOG ----

FINDDIALOG::FINDDIALOG(WINVIEW* view, const char* search, const char* replace, uint32_t flags)
    : WINVIEWDIALOG(view, kTemplateFind, DialogSlot::Find), flags(flags) {
    CopyText(searchText, sizeof searchText, search);
    CopyText(replaceText, sizeof replaceText, replace);
}

void FINDDIALOG::OnInitDialog() {
    ui::SetDlgItemText(window, kIdFindText, searchText);
    ui::SetDlgItemText(window, kIdReplaceText, replaceText);
    // The bits 1, 2 and 4 are the same ones OnCommand builds from the boxes.
    ui::CheckDlgButton(window, kIdIgnoreCase, (flags & 1) != 0);
    ui::CheckDlgButton(window, kIdWholeWords, (flags & 2) != 0);
    ui::CheckDlgButton(window, kIdReverse, (flags & 4) != 0);
}

void FINDDIALOG::OnCommand(int32_t id) {
    if (id == ui::kIdCancel) {
        Close();
        return;
    }
    // Other controls, such as the text fields and check boxes, send commands too; their state is
    // read only when a search starts.
    if (id != ui::kIdOk && id != kIdFindNext && id != kIdReplace && id != kIdReplaceAll) return;
    char search[kSearchTextSize];
    char replace[kSearchTextSize];
    ui::GetDlgItemText(window, kIdFindText, search, sizeof search);
    ui::GetDlgItemText(window, kIdReplaceText, replace, sizeof replace);
    uint32_t options = (ui::IsDlgButtonChecked(window, kIdIgnoreCase) ? 1 : 0) |
                       (ui::IsDlgButtonChecked(window, kIdWholeWords) ? 2 : 0) |
                       (ui::IsDlgButtonChecked(window, kIdReverse) ? 4 : 0);
    if (id == kIdReplace) options |= kSearchReplace;
    if (id == kIdReplaceAll) options |= kSearchReplace | kSearchAll;
    if (view && view->commandControl) view->commandControl->Find(search, replace, options);
    // Find Next and Replace leave the dialog open for the next step; OK and Replace All end it.
    if (id == ui::kIdOk || id == kIdReplaceAll) Close();
}

bool OpenFindDialog(WINVIEW* view, const char* searchText, const char* replaceText,
                    uint32_t flags) {
    // An open dialog is only brought forward: it keeps its own texts and options, and the ones
    // passed here are dropped.
    if (view->dialogs.Find()) {
        view->dialogs.Find()->BringToFront();
        return true;
    }
    auto* dialog = new (std::nothrow) FINDDIALOG(view, searchText, replaceText, flags);
    if (!dialog) return false;
    if (dialog->Create()) {
        // It opens over the first rows, which the view then keeps clear (topMargin).
        const ui::Point origin = ui::ClientToScreen(view->window, {0, 0});
        const ui::Rect r = ui::GetWindowRect(dialog->window);
        ui::MoveWindow(dialog->window, origin.x, origin.y, r.Width(), r.Height());
        if (view->UpdateScrollRanges()) view->InvalidateAll();
        ShowWithField(dialog->window, kIdFindText);
    }
    // The creator's reference. From here the window's reference keeps the dialog, or, if creation
    // failed, this deletes it.
    dialog->Release();
    return true;
}

// ---- GOTOLINEDIALOG ----

GOTOLINEDIALOG::GOTOLINEDIALOG(WINVIEW* view, uint64_t line)
    : WINVIEWDIALOG(view, kTemplateGotoLine, DialogSlot::Goto), line(line) {}

void GOTOLINEDIALOG::OnInitDialog() {
    // No line yet leaves the field empty: all ones would read "-1" in a digits-only field.
    char text[kFormatValueSize] = "";
    // Lines count from 0 inside and from 1 for the user, so 41 is shown as 42.
    if (line != ~uint64_t{0}) FormatValue(text, int64_t(line + 1), 0);
    ui::SetDlgItemText(window, kIdGotoLine, text);
}

void GOTOLINEDIALOG::OnCommand(int32_t id) {
    if (id != ui::kIdOk && id != ui::kIdCancel && id != ui::kIdYes && id != ui::kIdNo) return;
    WINVIEW* owner = view;
    if (!owner) return;
    // Close makes the dialog release the view, which is still needed for the jump afterwards.
    owner->Retain();
    char text[29];
    ui::GetDlgItemText(window, kIdGotoLine, text, sizeof text);
    int64_t value = ParseValue(text, kZeroTerminated, nullptr);
    // Back to counting from 0: 42 becomes 41, while 1, 0 and negative values all give the first
    // line. The field must be read before Close destroys it.
    if (value > 0) value -= 1;
    if (value < 0) value = 0;
    Close();
    if ((id == ui::kIdOk || id == ui::kIdYes) && owner->commandControl)
        owner->commandControl->GotoLine(uint64_t(value));
    owner->Release();
}

bool OpenGotoDialog(WINVIEW* view, uint64_t line) {
    if (view->dialogs.Goto()) {
        view->dialogs.Goto()->BringToFront();
        return true;
    }
    auto* dialog = new (std::nothrow) GOTOLINEDIALOG(view, line);
    if (!dialog) return false;
    if (dialog->Create()) {
        dialog->CentreOverView();
        ShowWithField(dialog->window, kIdGotoLine);
    }
    dialog->Release();
    return true;
}

// ---- Standing dialogs ----

bool CreateStandingDialogs(WINVIEW* view) {
    // The constructors enter the dialogs in the view's slots.
    WINVIEWDIALOG* made[3] = {new (std::nothrow) PROGRESSDIALOG(view),
                              new (std::nothrow) WINVIEW_MESSAGEDIALOG(view),
                              new (std::nothrow) WINVIEW_NOTIFYDIALOG(view)};
    for (WINVIEWDIALOG* dialog : made) {
        if (!dialog) continue;
        // A failed Create has already emptied the slot again, so the check of the slots below
        // covers both a failed allocation and a missing window. Dialogs that did succeed stay even
        // when the answer is false.
        dialog->Create();
        dialog->Release(); // the creator's reference; the window keeps the dialog
    }
    const bool all = view->dialogs.Progress() && view->dialogs.Message() && view->dialogs.Notify();
    if (all) {
        for (WINVIEWDIALOG* dialog :
             {view->dialogs.Progress(), view->dialogs.Message(), view->dialogs.Notify()})
            dialog->CentreOverView();
    }
    return all;
}

ui::Window DialogWindow(WINVIEWDIALOG* dialog) {
    return dialog ? dialog->window : ui::Window::None;
}

// ---- The About box ----

namespace {

constexpr const char* kAboutText =
    "Varn, a keyboard-driven editor for plain-text files of any size.\n"
    "Version " VARN_VERSION ".\n\n"
    "Copyright (c) The Varn authors.\n"
    "Released under the MIT licence (the file LICENSE; /usr/share/doc/varn/copyright\n"
    "when installed): provided as it is, without warranty of any kind.";

} // namespace

void ShowAboutBox() {
    ShowTextWindow("About", kAboutText);
}

} // namespace varn
