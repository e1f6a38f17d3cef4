// Key input through the real Qt layer (offscreen): Qt key events sent to a window's client
// widget, taken from the queue, translated and dispatched as the master loop does, arrive at
// the window procedure as virtual-key and character messages with their flags; the lock keys,
// AltGr and auto-repeat are followed; Tab and shortcuts belong to the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "support/uilayer.h"

namespace {

using namespace varn;
using namespace varn::ui;

// One recorded key message. Tests compare whole vectors of these, so a missing, extra or reordered
// message fails as surely as a wrong key or flag.
struct Seen {
    uint32_t message;
    uint32_t wParam;
    uint32_t flags; // extended, Alt, previous state, released (the other bits of lParam cleared)
    bool operator==(const Seen& o) const {
        return message == o.message && wParam == o.wParam && flags == o.flags;
    }
};

// gtest prints list differences through this. Message and key come out in decimal, flags in hex;
// std::dec puts the stream back, because std::hex would otherwise stick for whatever is printed
// next.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.message << ", " << s.wParam << ", 0x" << std::hex << s.flags << std::dec
              << "}";
}

// Filled by RecordingProc and emptied by SetUp, so a test finds only the messages its own input
// caused.
std::vector<Seen> seen;
// SetUp does not empty this one, so a test that reads it clears it first. Character messages add
// no entry, so its indexes do not line up with those of seen.
std::vector<uint32_t> seenAltGr; // per key message: whether it carried kKeyFlagAltGr

// Records key and character messages and swallows them, so the default handling never acts on a
// key under test; everything else goes on to DefaultWindowProc.
LResult RecordingProc(Window w, uint32_t m, WParam wp, LParam lp) {
    if ((m >= kMsgKeyDown && m <= kMsgSysChar)) {
        uint32_t flags = uint32_t(lp) & (kKeyFlagExtended | kKeyFlagAltDown | kKeyFlagPreviousDown |
                                         kKeyFlagReleased);
        // Character messages are compared by code alone, so the expected lists write 0 for their
        // flags.
        if (m == kMsgChar || m == kMsgSysChar) flags = 0;
        seen.push_back(Seen{m, uint32_t(wp), flags});
        if (m != kMsgChar && m != kMsgSysChar)
            seenAltGr.push_back((uint32_t(lp) & kKeyFlagAltGr) != 0);
        // Checked for every recorded message in every test: a repeat arrives as a message of its
        // own with count 1, not as a higher count on an earlier one.
        EXPECT_EQ(KeyRepeatCount(lp), 1u);
        return 0;
    }
    return DefaultWindowProc(w, m, wp, lp);
}

// The UI layer is started once for the suite, while each test gets a new window. Key state is
// asked for without naming a window, so each test releases the keys it presses rather than leave
// them held for the next one.
class Keys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(varn_test::StartBareUiLayer("qtkeys_test", "KeyTestWindow", RecordingProc));
    }
    static void TearDownTestSuite() { Shutdown(); }
    void SetUp() override {
        WindowDescription desc;
        desc.className = "KeyTestWindow";
        desc.style = kStyleOverlappedWindow | kStyleVScroll | kStyleHScroll;
        window = CreateWindow(desc);
        ASSERT_NE(window, Window::None);
        ShowWindow(window, kShowNormal);
        // Borrowed from the window's record; it is not used after TearDown destroys the window.
        client = qt::FindWindow(window)->client;
        client->setFocus();
        // Showing and focusing the window may queue messages. They are delivered here and then
        // forgotten, so that the lists start with the test's first key.
        Drain();
        seen.clear();
    }
    void TearDown() override { DestroyWindow(window); }

    // What the master loop does with the queue.
    static void Drain() {
        Message m;
        // No window and a 0, 0 range take any message; the final true removes it from the queue,
        // without which the loop would keep meeting the same one.
        while (PeekMessage(&m, Window::None, 0, 0, true)) {
            // Translating a key-down puts its character ahead of what already waits. With 'A' down
            // and up both queued, the procedure therefore still sees down, character, up.
            TranslateMessage(m);
            DispatchMessage(m);
        }
    }

    // Delivers one Qt key event synchronously; the window procedure hears of it only at the next
    // Drain. The native virtual key and native modifiers are passed as 0, leaving the Qt key,
    // modifiers, text and scan code to translate from.
    void Send(bool press, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
              const QString& text = QString(), bool autoRepeat = false, uint32_t scan = 0) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, scan, 0, 0, text,
                        autoRepeat);
        QCoreApplication::sendEvent(client, &event);
    }
    // The release repeats the text of the press, yet the expected lists hold one character per
    // tap: only the key-down yields one.
    void Tap(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
             uint32_t scan = 0) {
        Send(true, key, mods, text, false, scan);
        Send(false, key, mods, text, false, scan);
    }

    Window window = Window::None;
    QWidget* client = nullptr;
};

// A release carries both bits: the key was down before, and it is now let go.
constexpr uint32_t kUp = kKeyFlagPreviousDown | kKeyFlagReleased;
constexpr uint32_t kAlt = kKeyFlagAltDown;
constexpr uint32_t kExt = kKeyFlagExtended;

TEST_F(Keys, LettersDigitsAndPunctuation) {
    Tap(Qt::Key_A, Qt::NoModifier, "a");
    Send(true, Qt::Key_Shift, Qt::ShiftModifier);
    // Qt names the shifted symbol, the message names the key that bears it: '!' must arrive as key
    // '1' with character '!', and '{' as kVkOem4.
    Tap(Qt::Key_Exclam, Qt::ShiftModifier, "!");
    Tap(Qt::Key_BraceLeft, Qt::ShiftModifier, "{");
    Send(false, Qt::Key_Shift);
    Tap(Qt::Key_7, Qt::NoModifier, "7");
    Drain();
    std::vector<Seen> expected = {
        {kMsgKeyDown, 'A', 0},      {kMsgChar, 'a', 0},         {kMsgKeyUp, 'A', kUp},
        {kMsgKeyDown, kVkShift, 0}, {kMsgKeyDown, '1', 0},      {kMsgChar, '!', 0},
        {kMsgKeyUp, '1', kUp},      {kMsgKeyDown, kVkOem4, 0},  {kMsgChar, '{', 0},
        {kMsgKeyUp, kVkOem4, kUp},  {kMsgKeyUp, kVkShift, kUp}, {kMsgKeyDown, '7', 0},
        {kMsgChar, '7', 0},         {kMsgKeyUp, '7', kUp},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Keys, KeypadByTheKeypadModifier) {
    // The keypad modifier changes the virtual key but not the character: kVkNumpad0 + 5 still
    // types '5'.
    Tap(Qt::Key_5, Qt::KeypadModifier, "5");      // Num Lock on
    Tap(Qt::Key_Home, Qt::KeypadModifier);        // Num Lock off: not extended
    Tap(Qt::Key_Home);                            // the cursor block: extended
    Tap(Qt::Key_Enter, Qt::KeypadModifier, "\r"); // keypad Enter: extended
    Tap(Qt::Key_Asterisk, Qt::KeypadModifier, "*");
    Drain();
    std::vector<Seen> expected = {
        {kMsgKeyDown, kVkNumpad0 + 5, 0},
        {kMsgChar, '5', 0},
        {kMsgKeyUp, kVkNumpad0 + 5, kUp},
        {kMsgKeyDown, kVkHome, 0},
        {kMsgKeyUp, kVkHome, kUp},
        {kMsgKeyDown, kVkHome, kExt},
        {kMsgKeyUp, kVkHome, kUp | kExt},
        {kMsgKeyDown, kVkReturn, kExt},
        {kMsgChar, 13, 0},
        {kMsgKeyUp, kVkReturn, kUp | kExt},
        {kMsgKeyDown, kVkMultiply, 0},
        {kMsgChar, '*', 0},
        {kMsgKeyUp, kVkMultiply, kUp},
    };
    EXPECT_EQ(seen, expected);
}

// Only the AltGr key marks its messages, so a left Ctrl with Alt stays Ctrl+Alt for the bindings.
TEST_F(Keys, TheAltGrKeyIsToldFromLeftCtrlWithAlt) {
    seenAltGr.clear();
    Send(true, Qt::Key_Control, Qt::ControlModifier);
    Send(true, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    Tap(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, QString(QChar(4)), 40);
    Send(false, Qt::Key_Alt, Qt::ControlModifier);
    Send(false, Qt::Key_Control);
    // This single press becomes two key messages, Ctrl and then Alt, and so does its release;
    // hence 12 entries for 10 Qt events.
    Send(true, Qt::Key_AltGr, Qt::GroupSwitchModifier);
    Send(true, Qt::Key_At, Qt::GroupSwitchModifier, "@", false, 24);
    Send(false, Qt::Key_At, Qt::GroupSwitchModifier, "@", false, 24);
    Send(false, Qt::Key_AltGr);
    Drain();
    // Ctrl, Alt, D down and up, Alt, Ctrl: none marked. AltGr's Ctrl and Alt, Q down and up:
    // marked; AltGr's own releases come after it was let go.
    std::vector<uint32_t> expected = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(seenAltGr, expected);
}

TEST_F(Keys, AltGivesTheSysFormsAndAltGrIsCtrlWithAlt) {
    Send(true, Qt::Key_Alt, Qt::AltModifier);
    Tap(Qt::Key_F, Qt::AltModifier, "f");
    Send(false, Qt::Key_Alt);
    // AltGr+Q on a German layout types '@'; the key is named by its place (Q).
    Send(true, Qt::Key_AltGr, Qt::GroupSwitchModifier);
    Send(true, Qt::Key_At, Qt::GroupSwitchModifier, "@", false, 24);
    // Drained while AltGr is still held, so that the key state can be read in the middle of the
    // chord. A negative GetKeyState means the key is down.
    Drain();
    EXPECT_LT(GetKeyState(kVkControl), 0);
    EXPECT_LT(GetKeyState(kVkMenu), 0);
    Send(false, Qt::Key_At, Qt::GroupSwitchModifier, "@", false, 24);
    Send(false, Qt::Key_AltGr);
    Drain();
    EXPECT_GE(GetKeyState(kVkControl), 0);
    EXPECT_GE(GetKeyState(kVkMenu), 0);
    // Alt alone gives the Sys forms. With AltGr, Ctrl is down as well, so 'Q' comes as a plain key
    // message that still has the Alt flag. Alt is released before Ctrl, which is why the last Ctrl
    // release no longer carries that flag.
    std::vector<Seen> expected = {
        {kMsgSysKeyDown, kVkMenu, kAlt},
        {kMsgSysKeyDown, 'F', kAlt},
        {kMsgSysChar, 'f', 0},
        {kMsgSysKeyUp, 'F', kAlt | kUp},
        {kMsgSysKeyUp, kVkMenu, kAlt | kUp},
        {kMsgKeyDown, kVkControl, 0},
        {kMsgKeyDown, kVkMenu, kExt},
        {kMsgKeyDown, 'Q', kAlt},
        {kMsgChar, '@', 0},
        {kMsgKeyUp, 'Q', kAlt | kUp},
        {kMsgKeyUp, kVkMenu, kAlt | kExt | kUp},
        {kMsgKeyUp, kVkControl, kUp},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Keys, LockKeysToggleFromTheirPresses) {
    // The low bit of GetKeyState is the toggle, the sign is whether the key is held. The toggle is
    // read first because the test does not assume how Caps Lock starts.
    bool capsBefore = GetKeyState(kVkCapital) & 1;
    Tap(Qt::Key_CapsLock);
    Drain();
    EXPECT_EQ(bool(GetKeyState(kVkCapital) & 1), !capsBefore);
    EXPECT_GE(GetKeyState(kVkCapital), 0); // released again
    Tap(Qt::Key_CapsLock);
    Drain();
    EXPECT_EQ(bool(GetKeyState(kVkCapital) & 1), capsBefore);
    bool numBefore = GetKeyState(kVkNumLock) & 1;
    Tap(Qt::Key_NumLock);
    Tap(Qt::Key_ScrollLock);
    Drain();
    EXPECT_EQ(bool(GetKeyState(kVkNumLock) & 1), !numBefore);
    // Unlike Caps Lock and Num Lock, Scroll Lock is expected to start off; the second tap turns it
    // off again.
    EXPECT_TRUE(GetKeyState(kVkScroll) & 1);
    Tap(Qt::Key_ScrollLock);
    Drain();
    EXPECT_FALSE(GetKeyState(kVkScroll) & 1);
}

TEST_F(Keys, AutoRepeatPairsBecomeRepeats) {
    Send(true, Qt::Key_B, Qt::NoModifier, "b");
    // X11 sends each repeat as a release and a press, both marked as auto-repeat.
    Send(false, Qt::Key_B, Qt::NoModifier, "b", true);
    // The marked release before this leaves no message, and this press becomes a second key-down
    // with the previous-state flag and its own character. Only the unmarked release below gives a
    // key-up.
    Send(true, Qt::Key_B, Qt::NoModifier, "b", true);
    Send(false, Qt::Key_B, Qt::NoModifier, "b");
    Send(true, Qt::Key_Shift, Qt::ShiftModifier);
    // A repeat without a marked release before it is recognised too.
    Send(true, Qt::Key_Shift, Qt::ShiftModifier, {}, true);
    Send(false, Qt::Key_Shift);
    Drain();
    std::vector<Seen> expected = {
        {kMsgKeyDown, 'B', 0},
        {kMsgChar, 'b', 0},
        {kMsgKeyDown, 'B', kKeyFlagPreviousDown},
        {kMsgChar, 'b', 0},
        {kMsgKeyUp, 'B', kUp},
        {kMsgKeyDown, kVkShift, 0},
        {kMsgKeyDown, kVkShift, kKeyFlagPreviousDown},
        {kMsgKeyUp, kVkShift, kUp},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Keys, ControlCharactersAndKeysWithoutCharacters) {
    Send(true, Qt::Key_Control, Qt::ControlModifier);
    Tap(Qt::Key_A, Qt::ControlModifier, "\x01");
    Tap(Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b");
    // Text is supplied here, yet only the key-down and key-up may arrive.
    Tap(Qt::Key_1, Qt::ControlModifier, "1"); // no character with Ctrl
    Send(false, Qt::Key_Control);
    Send(true, Qt::Key_Shift, Qt::ShiftModifier);
    // Shift+Tab reaches Qt as a key of its own and without text; the window must still get kVkTab
    // and character 9.
    Tap(Qt::Key_Backtab, Qt::ShiftModifier);
    Send(false, Qt::Key_Shift);
    // Delete's text is dropped, while Backspace and Escape below keep theirs as characters 8 and
    // 27.
    Tap(Qt::Key_Delete, Qt::NoModifier, "\x7f");
    Tap(Qt::Key_Backspace, Qt::NoModifier, "\b");
    Tap(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Drain();
    std::vector<Seen> expected = {
        {kMsgKeyDown, kVkControl, 0},
        {kMsgKeyDown, 'A', 0},
        {kMsgChar, 1, 0},
        {kMsgKeyUp, 'A', kUp},
        {kMsgKeyDown, kVkOem4, 0},
        {kMsgChar, 27, 0},
        {kMsgKeyUp, kVkOem4, kUp},
        {kMsgKeyDown, '1', 0},
        {kMsgKeyUp, '1', kUp},
        {kMsgKeyUp, kVkControl, kUp},
        {kMsgKeyDown, kVkShift, 0},
        {kMsgKeyDown, kVkTab, 0},
        {kMsgChar, 9, 0},
        {kMsgKeyUp, kVkTab, kUp},
        {kMsgKeyUp, kVkShift, kUp},
        {kMsgKeyDown, kVkDelete, kExt},
        {kMsgKeyUp, kVkDelete, kUp | kExt},
        {kMsgKeyDown, kVkBack, 0},
        {kMsgChar, 8, 0},
        {kMsgKeyUp, kVkBack, kUp},
        {kMsgKeyDown, kVkEscape, 0},
        {kMsgChar, 27, 0},
        {kMsgKeyUp, kVkEscape, kUp},
    };
    EXPECT_EQ(seen, expected);
}

// One typed character gives a different byte under each page: e-acute is 0x82 in 437 and 0xE9 in
// Latin-1. The euro sign has no Latin-1 byte, so only its key-down and key-up arrive.
TEST_F(Keys, CharactersGoThroughTheWindowsCodePage) {
    struct Case {
        CodePage cp;
        char32_t typed;
        int byte; // -1: no character message
    };
    const Case cases[] = {
        {CodePage::Oem437, U'\u00E9', 0x82},   {CodePage::Latin1, U'\u00E9', 0xE9},
        {CodePage::Ansi1252, U'\u20AC', 0x80}, {CodePage::Latin1, U'\u20AC', -1},
        {CodePage::Oem437, U'\u2500', 0xC4},   {CodePage::Ansi1252, U'\u2500', -1},
    };
    for (const Case& c : cases) {
        SetWindowCodePage(window, c.cp);
        seen.clear();
        // A key Qt cannot name travels as kVkPacket with its text. The length 1 is needed because
        // the single char32_t has no terminator.
        Tap(Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c.typed, 1));
        Drain();
        std::vector<Seen> expected = {{kMsgKeyDown, kVkPacket, 0}};
        if (c.byte >= 0) expected.push_back({kMsgChar, uint32_t(c.byte), 0});
        expected.push_back({kMsgKeyUp, kVkPacket, kUp});
        EXPECT_EQ(seen, expected) << "code page " << int(c.cp) << " char " << uint32_t(c.typed);
    }
}

TEST_F(Keys, AHandledKeyCanTakeItsCharactersBackOutOfTheQueue) {
    Tap(Qt::Key_C, Qt::NoModifier, "c");
    Message m;
    // Taken but not dispatched, as in a loop that handles the key itself before the window sees
    // it.
    ASSERT_TRUE(PeekMessage(&m, Window::None, 0, 0, true));
    ASSERT_EQ(m.message, kMsgKeyDown);
    ASSERT_TRUE(TranslateMessage(m));
    // The character stands first in the queue, before the key-up.
    Message c;
    // The kMsgChar range picks out the character alone and leaves the key-up for the Drain at the
    // end. The second peek proves that there was only one.
    ASSERT_TRUE(PeekMessage(&c, window, kMsgChar, kMsgChar, true));
    EXPECT_EQ(c.wParam, WParam('c'));
    EXPECT_FALSE(PeekMessage(&c, window, kMsgChar, kMsgChar, true));
    Drain();
}

TEST_F(Keys, TabAndShortcutsReachTheWindow) {
    // A shortcut some widget of the frame registered never takes the key from the window.
    int fired = 0;
    // The shortcut is a child of the window but lives on the stack: it is destroyed when the test
    // body ends, before TearDown destroys the window, so its parent never deletes it.
    QShortcut shortcut(QKeySequence(QStringLiteral("Ctrl+S")), client->window());
    QObject::connect(&shortcut, &QShortcut::activated, [&fired]() { ++fired; });
    // QTest's click offers the key to Qt's shortcut handling first, which Send's direct sendEvent
    // would bypass.
    QTest::keyClick(client, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(client, Qt::Key_Tab);
    Drain();
    EXPECT_EQ(fired, 0);
    bool ctrlS = false, tab = false;
    // Only the two key-downs are looked for, because the simulated click may add messages for the
    // Ctrl key itself.
    for (const Seen& s : seen) {
        if (s.message == kMsgKeyDown && s.wParam == 'S') ctrlS = true;
        if (s.message == kMsgKeyDown && s.wParam == kVkTab) tab = true;
    }
    EXPECT_TRUE(ctrlS);
    EXPECT_TRUE(tab);
    // A plain widget would let Tab move the focus on; here it has to stay.
    EXPECT_TRUE(client->hasFocus());
}

} // namespace
