// The Qt layer's application and message loop: start-up and shutdown of the QApplication (after
// checking that a display answers, qtplatform.cpp), the lock guards around calls into the editor,
// and the queue of the user-interface thread - posting, waking, waiting, taking, translating,
// dispatching.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/clipboard.h"
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

bool initialized = false;
bool shuttingDown = false;

namespace {

bool initializeTried = false;
QApplication* application = nullptr;
QAbstractEventDispatcher* dispatcher = nullptr;
LockHooks lockHooks;
int callDepth = 0;

int appArgc = 0;
std::vector<std::string> appArgStorage;
std::vector<char*> appArgv;

// The queue; posts come from any thread.
std::mutex queueMutex;
std::deque<Message> queue;

uint32_t lastMessageTime = 0;
Point lastMessagePoint;

const auto clockStart = std::chrono::steady_clock::now();

} // namespace

// ---- The lock ----

CallbackGuard::CallbackGuard()
    : token_(lockHooks.enterCallback ? lockHooks.enterCallback() : nullptr) {
    ++callDepth;
}

CallbackGuard::~CallbackGuard() {
    --callDepth;
    if (lockHooks.leaveCallback) lockHooks.leaveCallback(token_);
}

BlockingGuard::BlockingGuard() : token_(lockHooks.giveUp ? lockHooks.giveUp() : nullptr) {}

BlockingGuard::~BlockingGuard() {
    if (lockHooks.takeBack) lockHooks.takeBack(token_);
}

bool InsideCallback() {
    return callDepth > 0;
}

// ---- The queue ----

bool Enqueue(const Message& message) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (message.message == kMsgMouseMove && !queue.empty()) {
            Message& last = queue.back();
            if (last.message == kMsgMouseMove && last.window == message.window) {
                last = message;
                return true;
            }
        }
        queue.push_back(message);
    }
    WakeLoop();
    return true;
}

void EnqueueFront(const Message& message) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_front(message);
}

void DropQueued(Window window) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto it = queue.begin(); it != queue.end();)
        it = it->window == window ? queue.erase(it) : it + 1;
}

void WakeLoop() {
    if (dispatcher) dispatcher->wakeUp();
}

namespace {

bool Matches(const Message& m, Window window, uint32_t first, uint32_t last) {
    if (window != Window::None && m.window != window) return false;
    if ((first || last) && (m.message < first || m.message > last)) return false;
    return true;
}

bool TakeFromQueue(Message* out, Window window, uint32_t first, uint32_t last, bool remove) {
    Message m;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        auto it = queue.begin();
        for (; it != queue.end(); ++it)
            if (Matches(*it, window, first, last)) break;
        if (it == queue.end()) return false;
        m = *it;
        if (remove) queue.erase(it);
    }
    if (remove) {
        if (m.message == kMsgTimer) {
            if (WindowRec* rec = FindWindow(m.window)) {
                auto t = rec->timers.find(uint32_t(m.wParam));
                if (t != rec->timers.end()) t->second.queued = false;
            }
        }
        ApplyKeyState(m);
        lastMessageTime = m.time;
        lastMessagePoint = m.point;
    }
    if (out) *out = m;
    return true;
}

bool QueueEmpty() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.empty();
}

} // namespace

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

void SetLockHooks(const LockHooks& hooks) {
    lockHooks = hooks;
}

bool Initialize(int argc, char** argv) {
    if (initializeTried) return initialized;
    initializeTried = true;
    if (!DisplayReachable()) return false;
    // A platform that cannot start after all ends in Qt's fatal message: the program then
    // starts again as it would without a display.
    PlatformStartGuard guard(argc, argv);
    // Qt reads options of its own from the vector it is given (-style, -reverse, -display and
    // more): the program's command line is the program's, so Qt sees the program name alone.
    appArgStorage.emplace_back(argc > 0 && argv && argv[0] ? argv[0] : "varn");
    for (std::string& s : appArgStorage)
        appArgv.push_back(s.data());
    appArgv.push_back(nullptr);
    appArgc = int(appArgStorage.size());
    QApplication::setDesktopSettingsAware(true);
    application = new (std::nothrow) QApplication(appArgc, appArgv.data());
    guard.Release();
    if (!application) return false;
    application->setQuitOnLastWindowClosed(false);
    application->setApplicationName("varn");
    ConnectSessionManagement(application);
    dispatcher = QAbstractEventDispatcher::instance(application->thread());
    initialized = true;
    ApplyLockState(DesktopLockState());
    InstallClipboard();
    return true;
}

bool HasDisplay() {
    return initialized;
}

void Shutdown() {
    if (!initialized) return;
    shuttingDown = true;
    ShutdownSystemDialogs();
    std::vector<Window> all;
    for (WindowRec* rec : AllWindows())
        if (rec->parent == Window::None) all.push_back(rec->handle);
    for (Window w : all)
        DestroyWindow(w);
    ShutdownWatches();
    ShutdownMenus();
    ShutdownFonts();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FreeDestroyedWindows();
    ShutdownClasses();
    ShutdownCaret();
    SetPlatformClipboard(nullptr);
    delete application;
    application = nullptr;
    dispatcher = nullptr;
    initialized = false;
}

const char* PlatformName() {
    static std::string name;
    if (!initialized) return "";
    name = QGuiApplication::platformName().toStdString();
    return name.c_str();
}

uint32_t TickCount() {
    auto d = std::chrono::steady_clock::now() - clockStart;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// ---- Messages ----

bool PostMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (!initialized || window == Window::None) return false;
    // The window table is the user-interface thread's: other threads post blindly and the
    // dispatch drops messages of windows that are gone.
    if (QThread::currentThread() == application->thread() && !FindWindow(window)) return false;
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickCount();
    return Enqueue(m);
}

LResult SendMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    return CallProcedure(FindWindow(window), message, wParam, lParam);
}

bool GetMessage(Message* message) {
    while (initialized && !shuttingDown) {
        if (TakeFromQueue(message, Window::None, 0, 0, true)) return true;
        BlockingGuard unlocked;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return false;
}

bool PeekMessage(Message* message, Window window, uint32_t first, uint32_t last, bool remove) {
    if (!initialized) return false;
    // Only a general look serves the window system first; a filtered one (taking a key's
    // characters out again) only looks at what is queued.
    if (window == Window::None && first == 0 && last == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return TakeFromQueue(message, window, first, last, remove);
}

bool WaitMessage(uint32_t waitMs) {
    if (!initialized) return false;
    if (!QueueEmpty()) return true;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    if (waitMs != kWaitForever) {
        QObject::connect(&timer, &QTimer::timeout, [&timedOut]() { timedOut = true; });
        timer.start(int(std::min<uint32_t>(waitMs, 0x7FFFFFFF)));
    }
    BlockingGuard unlocked;
    while (QueueEmpty() && !timedOut && !shuttingDown)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !QueueEmpty();
}

bool TranslateMessage(const Message& message) {
    if (message.message != kMsgKeyDown && message.message != kMsgSysKeyDown) return false;
    if (!message.unicode) return false;
    WindowRec* rec = FindWindow(message.window);
    CodePage cp = rec ? rec->codePage : CodePage::Latin1;
    int byte = message.unicode < 128 || (rec && rec->unicodeChars)
                   ? int(message.unicode)
                   : UnicodeToByte(cp, message.unicode);
    if (byte <= 0) return false;
    Message c = message;
    c.message = message.message == kMsgSysKeyDown ? kMsgSysChar : kMsgChar;
    c.wParam = WParam(byte);
    c.unicode = 0;
    EnqueueFront(c);
    return true;
}

LResult DispatchMessage(const Message& message) {
    WindowRec* rec = FindWindow(message.window);
    if (!rec) return 0;
    LResult result = CallProcedure(rec, message.message, message.wParam, message.lParam);
    // A descriptor watch pauses from its post until the message is handled.
    RearmWatch(message);
    return result;
}

uint32_t GetMessageTime() {
    return lastMessageTime;
}

Point GetMessagePoint() {
    return lastMessagePoint;
}

} // namespace varn::ui
