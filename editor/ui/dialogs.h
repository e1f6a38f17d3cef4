// The view's modeless dialogs, all derived from WINVIEWDIALOG: the command progress dialog
// (PROGRESSDIALOG, with its progress bar control), the message and question dialog
// (WINVIEW_MESSAGEDIALOG, answered from the command thread without a modal loop), the
// transient notification (WINVIEW_NOTIFYDIALOG), and the Find and Goto Line dialogs; and the
// About box. The view, its window and the command layer call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/commandcontrol.h"
#include "platform/ui.h"
#include "ui/viewdialogs.h"

namespace varn {

class WINVIEW;
struct ThreadRecord;

// The base of the view's dialogs. A dialog stores itself in its slot of the view while it
// exists; it lives until the creator's and the window's references are both gone. Slots in
// order.
class WINVIEWDIALOG {
  public:
    // slot 0: makes the dialog window (owned by the view's window); when that fails the
    // teardown runs at once. Answers whether a window exists.
    virtual bool Create();
    virtual void Retain();  // slot 1
    virtual void Release(); // slot 2: at zero the dialog is destroyed
    // slot 3: destroys the window (the teardown follows from kMsgDestroy), or without a window
    // runs the teardown at once.
    virtual void Close();
    virtual void BringToFront(); // slot 4
    virtual ~WINVIEWDIALOG();    // slot 5
    virtual void OnInitDialog(); // slot 6
    // slot 7: once only: clears the view's slot, releases the view and the window's reference.
    virtual void OnDestroy();
    virtual void OnCommand(int32_t id); // slot 8
    virtual void OnTimer();             // slot 9

    // Centres the dialog over the view's client area.
    void CentreOverView();

    ui::Window window = ui::Window::None;
    WINVIEW* view = nullptr; // retained until the teardown
    uint32_t referenceCount = 2;
    uint8_t done = 0;
    uint32_t templateId = 0;
    DialogSlot slot = DialogSlot::None;

  protected:
    WINVIEWDIALOG(WINVIEW* view, uint32_t templateId, DialogSlot slot);
};

// The command progress dialog: appears 2 seconds after a command began to report progress,
// shows the progress and the pending-command count; Cancel stops the running command and
// clears the queue.
class PROGRESSDIALOG final : public WINVIEWDIALOG, public PROGRESSUI {
  public:
    explicit PROGRESSDIALOG(WINVIEW* view);
    void OnInitDialog() override;
    void OnDestroy() override;
    void OnCommand(int32_t id) override;
    void OnTimer() override;
    // PROGRESSUI (any thread)
    void ShowProgress(bool hide, uint64_t pending, uint64_t total, uint64_t position) override;
    void ShowReport(const char* title, const char* text) override;
    // Brings the window up to date (user-interface thread; from another thread it is queued).
    void Refresh();

    uint32_t appearTime = 0;
    uint8_t hidden = 1;
    uint64_t shownPending = ~uint64_t{0};
    uint64_t pending = 0, total = 0, position = 0;
    uint8_t queued = 0, timerOn = 0, visible = 0;
};

// A message or a question waiting for the message dialog.
struct MessageRequest {
    MessageRequest* next = nullptr;
    uint8_t shown = 0;
    uint8_t finished = 0; // answered (the waiting thread may go on)
    const char* title = "";
    const char* text = "";
    uint8_t question = 0;
    int32_t answer = 0; // on entry the default choice, on exit the answer
    ThreadRecord* waiter = nullptr;
};

class WINVIEW_MESSAGEDIALOG final : public WINVIEWDIALOG {
  public:
    explicit WINVIEW_MESSAGEDIALOG(WINVIEW* view);
    void OnDestroy() override;
    void OnCommand(int32_t id) override;
    // Shows the head of the queue (hides the dialog when the queue is empty).
    void ShowNext();
    void Append(MessageRequest* request);
    void Remove(MessageRequest* request);
    // Answers the shown head request and moves on to the next.
    void Answer(int32_t answer);

    MessageRequest* queue = nullptr;
    MessageRequest own; // messages asked on the user-interface thread
    char ownTitle[100] = "";
    char ownText[400] = "";
};

class WINVIEW_NOTIFYDIALOG final : public WINVIEWDIALOG {
  public:
    explicit WINVIEW_NOTIFYDIALOG(WINVIEW* view);
    void OnTimer() override;
    // Shows the buffered text, or hides the window when none is waiting (any thread).
    void Refresh();

    char text[400] = "";
    uint8_t hidden = 1;
    uint8_t queued = 0;
    uint8_t timerOn = 0;
    uint32_t dismissTime = 0; // a key or click may hide it from then on
    uint32_t hideTime = 0;    // it hides by itself then
};

class FINDDIALOG final : public WINVIEWDIALOG {
  public:
    FINDDIALOG(WINVIEW* view, const char* searchText, const char* replaceText, uint32_t flags);
    void OnInitDialog() override;
    void OnCommand(int32_t id) override;

    char searchText[kSearchTextSize] = "";
    char replaceText[kSearchTextSize] = "";
    uint32_t flags = 0;
};

class GOTOLINEDIALOG final : public WINVIEWDIALOG {
  public:
    GOTOLINEDIALOG(WINVIEW* view, uint64_t line);
    void OnInitDialog() override;
    void OnCommand(int32_t id) override;

    uint64_t line = ~uint64_t{0}; // 0-based; all ones: none
};

// The progress, message and notify dialogs, centred over the client area; false unless all
// three exist.
bool CreateStandingDialogs(WINVIEW* view);
// The dialog's window (None when it has none).
ui::Window DialogWindow(WINVIEWDIALOG* dialog);
// The message dialog: a message (question false) or a question with its default button
// (kDefaultYes, kDefaultNo, kDefaultCancel). From another thread it waits for the answer with
// progress reporting suspended; on the user-interface thread it shows a plain message and
// answers kAnswerYes at once. kAnswerNone without a message dialog.
int32_t ShowMessageRequest(WINVIEW* view, const char* title, const char* text, bool question,
                           uint32_t defaultChoice);
// The notification window (any thread).
void ShowNotificationText(WINVIEW* view, const char* text);
// A key press or button press in the view: hides the notification once it has been shown for
// 300 ms.
void DismissNotification(WINVIEW* view);
// Opens the Find or Goto Line dialog, or brings it forward (user-interface thread).
bool OpenFindDialog(WINVIEW* view, const char* searchText, const char* replaceText, uint32_t flags);
bool OpenGotoDialog(WINVIEW* view, uint64_t line);
// The About text window (user-interface thread).
void ShowAboutBox();

// The filled width in pixels of a progress bar control of that width.
int64_t ProgressFill(int64_t width, uint64_t total, uint64_t position);

} // namespace varn
