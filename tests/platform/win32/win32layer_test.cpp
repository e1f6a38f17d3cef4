// Tests of the Win32 window layer (platform/win32/) under the real system (Wine in the
// Windows check): typed characters as code-page bytes, 64-bit scroll bars on 32-bit controls,
// the clipboard's exact bytes beside the text other programs read, fonts whose cell is the size
// asked for, shared submenus, template dialogs and window texts in UTF-8.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"

#include <windows.h>
#undef CreateWindow
#undef CreateDialog
#undef CreateFont
#undef GetMessage
#undef PeekMessage
#undef PostMessage
#undef SendMessage
#undef SetWindowText
#undef GetWindowText
#undef AppendMenu
#undef GetDlgItemText
#undef SetDlgItemText
#undef Yield

namespace varn {
namespace {

// Drives the ui:: layer and the platform clipboard, then checks the outcome either through the
// same layer or through raw Win32 calls on the same window, dialog or clipboard. The fixture
// registers one window class whose procedure records the creation parameter in a global, and
// TearDown destroys the windows listed in windows_ and empties the message queue. Dialog tests
// hand their results out of the dialog procedure through globals too. The clipboard's contents and
// its code page outlive a test, so a test that depends on either sets it first.
std::vector<uint32_t> created;
// Written on each creation message before the refusal check, so a refused creation overwrites it
// as well. Compare it before making another window.
void* lastCreateParam = nullptr;

// The layer delivers createParam itself in lp, not a pointer to a CREATESTRUCT as raw Win32 does.
ui::LResult Proc(ui::Window w, uint32_t m, ui::WParam wp, ui::LParam lp) {
    if (m == ui::kMsgCreate) {
        lastCreateParam = reinterpret_cast<void*>(lp);
        // Returning -1 from the creation message makes ui::CreateWindow answer Window::None. Any
        // other parameter, null included, goes on to the default procedure.
        if (lp == -7) return -1; // refuses to be made
    }
    return ui::DefaultWindowProc(w, m, wp, lp);
}

class Win32Layer : public ::testing::Test {
  protected:
    // Runs once for the whole suite, before the first SetUp, because the tests share the one
    // registered class.
    static void SetUpTestSuite() {
        ASSERT_TRUE(ui::Initialize(0, nullptr));
        ui::WindowClass cls;
        cls.name = "Win32LayerTest";
        cls.procedure = Proc;
        ui::RegisterWindowClass(cls);
    }
    // The probe uses plain Win32 rather than the layer, so a fault in the layer shows as a failure
    // and not as a skip. After a skip the test body does not run, but TearDown still does, with
    // windows_ empty.
    void SetUp() override {
        // Wine without an X display makes no windows; Windows itself always does.
        HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        if (!probe) GTEST_SKIP() << "the system makes no windows here (Wine without a display)";
        DestroyWindow(probe);
    }
    // Remembers only windows that were really made; a refused one answers None and leaves nothing
    // to destroy.
    ui::Window Make(const char* title = "w", void* param = nullptr) {
        ui::WindowDescription d;
        d.className = "win32layertest"; // classes are found without regard to case
        d.title = title;
        d.createParam = param;
        ui::Window w = ui::CreateWindow(d);
        if (w != ui::Window::None) windows_.push_back(w);
        return w;
    }
    // Windows go first and the queue is drained after them, so that messages left behind cannot be
    // the first thing the next test's GetMessage reads.
    void TearDown() override {
        for (ui::Window w : windows_)
            ui::DestroyWindow(w);
        ui::Message m;
        while (ui::PeekMessage(&m, ui::Window::None, 0, 0, true)) {
        }
    }
    // Starts empty for each test, as gtest builds a new fixture object every time. A window or
    // dialog made without Make must be added here by the test itself.
    std::vector<ui::Window> windows_;
};

// Relies on ui::Window carrying the value of the native handle, which lets the tests look at the
// same window from the Win32 side.
HWND H(ui::Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

TEST_F(Win32Layer, CreateGivesTheParamAndARefusalMakesNoWindow) {
    int marker = 0;
    ui::Window w = Make("made", &marker);
    ASSERT_NE(w, ui::Window::None);
    EXPECT_EQ(lastCreateParam, &marker);
    // The cast keeps the value -7 on its way through the pointer, so Proc sees it in lp and
    // refuses.
    EXPECT_EQ(Make("refused", reinterpret_cast<void*>(intptr_t(-7))), ui::Window::None);
    ui::WindowDescription unknown;
    unknown.className = "NoSuchClass";
    EXPECT_EQ(ui::CreateWindow(unknown), ui::Window::None);
}

// Each case posts one UTF-16 character through raw Win32 and a user message behind it, then looks
// at what the layer's GetMessage hands out. For example ü arrives as 0xFC under code page 1252 but
// as 0x81 under 437, while U+4E00 has no byte in 1252 and must vanish.
TEST_F(Win32Layer, TypedCharactersArriveAsBytesOfTheWindowsCodePage) {
    ui::Window w = Make();
    ASSERT_NE(w, ui::Window::None);
    struct Case {
        CodePage codePage;
        wchar_t typed;
        int byte; // 0: no message
    } cases[] = {
        {CodePage::Ansi1252, L'\u00FC', 0xFC}, {CodePage::Oem437, L'\u00FC', 0x81},
        {CodePage::Oem437, L'\u2591', 0xB0},   {CodePage::Ansi1252, L'\u20AC', 0x80},
        {CodePage::Ansi1252, L'\u4E00', 0},    {CodePage::Latin1, L'a', 'a'},
    };
    for (const Case& c : cases) {
        ui::SetWindowCodePage(w, c.codePage);
        ASSERT_TRUE(PostMessageW(H(w), WM_CHAR, c.typed, 1));
        // Without this second message GetMessage would block for good when the character is
        // dropped.
        ASSERT_TRUE(ui::PostMessage(w, ui::kMsgUser + 1, 0, 0)); // ends each case
        ui::Message m;
        ASSERT_TRUE(ui::GetMessage(&m));
        // For a dropped character the user message is the first one read; it is then already
        // consumed, so the rest of the loop body must be skipped.
        if (c.byte == 0) {
            EXPECT_EQ(m.message, ui::kMsgUser + 1) << int(c.typed);
            continue;
        }
        EXPECT_EQ(m.message, ui::kMsgChar);
        EXPECT_EQ(m.wParam, ui::WParam(c.byte)) << int(c.typed);
        // Takes the closing message off the queue, so that the next case starts with an empty one.
        ASSERT_TRUE(ui::GetMessage(&m));
        EXPECT_EQ(m.message, ui::kMsgUser + 1);
    }
}

TEST_F(Win32Layer, ScrollBarsKeepSixtyFourBitValues) {
    ui::WindowDescription d;
    d.className = "Win32LayerTest";
    // The vertical bar needs a style that Make does not set, so the window is made directly and
    // added to windows_ by hand.
    d.style = ui::kStyleOverlappedWindow | ui::kStyleVScroll;
    ui::Window w = ui::CreateWindow(d);
    ASSERT_NE(w, ui::Window::None);
    windows_.push_back(w);
    struct Case {
        int64_t max;
        uint64_t page;
        int64_t pos;
        int64_t clamped;
    } cases[] = {
        {100, 10, 50, 50},
        {100, 10, 500, 91}, // max - page + 1
        {int64_t(1) << 40, 1 << 20, int64_t(1) << 39, int64_t(1) << 39},
        {INT64_MAX / 2, uint64_t(1) << 30, -5, 0},
    };
    for (const Case& c : cases) {
        ui::ScrollInfo info;
        info.mask = ui::kScrollInfoRange | ui::kScrollInfoPage | ui::kScrollInfoPos;
        info.min = 0;
        info.max = c.max;
        info.page = c.page;
        info.pos = c.pos;
        // The answer is the position after clamping, not the one asked for: with max 100 and page
        // 10 the last position is 100 - 10 + 1 = 91, so 500 becomes 91, and -5 becomes the minimum
        // 0.
        EXPECT_EQ(ui::SetScrollInfo(w, ui::kBarVertical, info, false), c.clamped) << c.max;
        ui::ScrollInfo back;
        ASSERT_TRUE(ui::GetScrollInfo(w, ui::kBarVertical, &back));
        EXPECT_EQ(back.max, c.max);
        EXPECT_EQ(back.page, c.page);
        EXPECT_EQ(back.pos, c.clamped);
        // The control itself holds a scaled range that fits its 32 bits.
        SCROLLINFO si{};
        // Win32 requires the structure's size to be filled in before the call.
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_POS;
        ASSERT_TRUE(::GetScrollInfo(H(w), SB_VERT, &si));
        // Catches plain truncation: the low 32 bits of INT64_MAX / 2 are all ones, which would
        // read as -1 here.
        EXPECT_GE(si.nMax, 0);
        EXPECT_LE(si.nPos, si.nMax);
    }
}

TEST_F(Win32Layer, ClipboardKeepsExactBytesAndGivesOthersUnicode) {
    PLATFORMCLIPBOARD* clip = GetPlatformClipboard();
    // Makes sure the system clipboard is under test; the in-memory one would be invisible to the
    // raw Win32 calls below.
    ASSERT_NE(clip, GetMemoryClipboard());
    // Set before the bytes are stored, since it decides what they mean: 0x82 is é and 0xB0 a light
    // shade in code page 437.
    ui::SetClipboardCodePage(CodePage::Oem437);
    const char bytes[] = "caf\x82 \xB0"; // é and a shade in code page 437
    // sizeof counts the terminating zero, so the block is 7 bytes for 6 characters.
    ClipMemory block = clip->Allocate(sizeof bytes);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(clip->Size(block), sizeof bytes);
    std::memcpy(clip->Lock(block), bytes, sizeof bytes);
    clip->Unlock(block);
    ASSERT_TRUE(clip->Open());
    ASSERT_TRUE(clip->Empty());
    // From here on the block is left to the clipboard: the test neither frees nor reads it again.
    ASSERT_TRUE(clip->SetData(kClipFormatOemText, block));
    clip->Close();
    // Another program reads UTF-16 made through the code page.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle belongs to the clipboard, so it is locked, read and unlocked before
    // CloseClipboard, and not freed.
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))), L"caf\u00E9 \u2591");
    GlobalUnlock(unicode);
    CloseClipboard();
    // Text another program put there comes back through the code page.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const wchar_t text[] = L"gr\u00FC\u00DFe \u4E00";
    // SetClipboardData needs movable memory and takes ownership of it on success, which is why
    // there is no GlobalFree.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(h), text, sizeof text);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
    // Changed only after the foreign text was stored, yet the read below must follow it: ü and ß
    // come back as 0xFC and 0xDF, and U+4E00, which 1252 lacks, as a question mark.
    ui::SetClipboardCodePage(CodePage::Ansi1252);
    ASSERT_TRUE(clip->Open());
    ClipMemory got = clip->GetData(kClipFormatOemText);
    ASSERT_NE(got, 0u);
    EXPECT_STREQ(static_cast<const char*>(clip->Lock(got)), "gr\xFC\xDF"
                                                            "e ?");
    clip->Unlock(got);
    clip->Close();
}

// A UTF-8 document's text: its exact bytes (a stray byte included) come back to the editor,
// other programs read it as UTF-16, and their text comes to the editor as UTF-8.
TEST_F(Win32Layer, ClipboardUtf8TextKeepsItsBytesAndGivesOthersUnicode) {
    PLATFORMCLIPBOARD* clip = GetPlatformClipboard();
    // The byte 0xFF never occurs in valid UTF-8, so a trip through UTF-16 could not bring it back;
    // the layer has to keep the original bytes.
    const char bytes[] = "caf\xC3\xA9 \xE6\x97\xA5 \xFF";
    ClipMemory block = clip->Allocate(sizeof bytes);
    ASSERT_NE(block, 0u);
    std::memcpy(clip->Lock(block), bytes, sizeof bytes);
    clip->Unlock(block);
    ASSERT_TRUE(clip->Open());
    ASSERT_TRUE(clip->Empty());
    ASSERT_TRUE(clip->SetData(kClipFormatUtf8Text, block));
    clip->Close();
    ASSERT_TRUE(clip->Open());
    ClipMemory same = clip->GetData(kClipFormatUtf8Text);
    ASSERT_NE(same, 0u);
    EXPECT_STREQ(static_cast<const char*>(clip->Lock(same)), bytes);
    clip->Unlock(same);
    clip->Close();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    const std::wstring seen = static_cast<const wchar_t*>(GlobalLock(unicode));
    GlobalUnlock(unicode);
    // Only the first six UTF-16 units, "café 日", are compared; what stands in for the stray byte
    // is left open.
    EXPECT_EQ(seen.substr(0, 6), L"caf\u00E9 \u65E5");
    // Discards the bytes the layer stored, so the next read has to convert from the foreign UTF-16
    // text.
    EmptyClipboard();
    const wchar_t text[] = L"gr\u00FC\u00DFe \u4E00";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(h), text, sizeof text);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
    ASSERT_TRUE(clip->Open());
    ClipMemory got = clip->GetData(kClipFormatUtf8Text);
    ASSERT_NE(got, 0u);
    // Here U+4E00 survives, as the three bytes E4 B8 80. The literal is split because the hex
    // escape before it would otherwise swallow the "e".
    EXPECT_STREQ(static_cast<const char*>(clip->Lock(got)), "gr\xC3\xBC\xC3\x9F"
                                                            "e \xE4\xB8\x80");
    clip->Unlock(got);
    clip->Close();
}

// The missing face name forces a substitute, whose cell must still fit exactly: height and
// external leading together make the height asked for. A width of 0 leaves the width open, so that
// case only needs it to be positive.
TEST_F(Win32Layer, FontCellsAreTheSizeAskedFor) {
    struct Case {
        int32_t height, width;
    } cases[] = {{16, 8}, {12, 7}, {24, 12}, {20, 0}};
    for (const Case& c : cases) {
        ui::FontDescription d;
        d.height = c.height;
        d.width = c.width;
        d.charSet = ui::kCharSetOem;
        std::strcpy(d.face, "No Such Face Anywhere");
        ui::Font f = ui::CreateFont(d);
        ASSERT_NE(f, ui::Font::None) << c.height;
        ui::FontMetrics m;
        ASSERT_TRUE(ui::GetFontMetrics(f, &m));
        EXPECT_EQ(m.height + m.externalLeading, c.height);
        if (c.width) EXPECT_EQ(m.averageCharWidth, c.width);
        EXPECT_GT(m.averageCharWidth, 0);
        // The face that stands in is named, never the missing one.
        EXPECT_NE(std::string(m.face), "");
        EXPECT_NE(std::string(m.face), "No Such Face Anywhere");
        ui::DeleteFont(f);
    }
    ui::FontDescription bad;
    bad.height = 0;
    EXPECT_EQ(ui::CreateFont(bad), ui::Font::None);
}

// The submenu is held by two menus. Destroying the first must leave its item usable, and
// destroying the second must take the submenu along.
TEST_F(Win32Layer, ASharedSubmenuLivesWhileAMenuHoldsIt) {
    ui::Menu sub = ui::CreatePopupMenu();
    ASSERT_TRUE(ui::AppendMenu(sub, ui::kMenuString, 5, "&Item\tCtrl+I"));
    ui::Menu a = ui::CreatePopupMenu(), b = ui::CreatePopupMenu();
    ASSERT_TRUE(ui::AppendMenu(a, ui::kMenuPopup, uintptr_t(sub), "&Sub"));
    ASSERT_TRUE(ui::AppendMenu(b, ui::kMenuPopup, uintptr_t(sub), "&Sub"));
    // An item that opens a submenu has no command ID and answers all ones.
    EXPECT_EQ(ui::GetMenuItemID(a, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(ui::DestroyMenu(a));
    EXPECT_EQ(ui::GetMenuItemCount(sub), 1);
    EXPECT_EQ(ui::GetMenuItemID(sub, 0), 5u);
    EXPECT_TRUE(ui::CheckMenuItem(sub, 5, 0, true));
    // The answer tells whether the ID was found: 5 is in the menu, 99 is not.
    EXPECT_FALSE(ui::CheckMenuItem(sub, 99, 0, true));
    EXPECT_TRUE(ui::DestroyMenu(b));
    EXPECT_EQ(ui::GetMenuItemCount(sub), -1); // gone with its last holder
}

int initParam = 0;
ui::Window initDialog = ui::Window::None;

intptr_t DialogProc(ui::Window dialog, uint32_t m, ui::WParam, ui::LParam lp) {
    if (m == ui::kMsgInitDialog) {
        // lp is the pointer given to CreateDialog, so it must point to a live int while the dialog
        // is being created.
        initParam = *reinterpret_cast<int*>(lp);
        initDialog = dialog;
        return 1;
    }
    return 0;
}

TEST_F(Win32Layer, TemplatesBecomeDialogsWithTheirControls) {
    // Being static, the tables outlive the test, so the registration may keep pointers to them.
    static const ui::DialogControl controls[] = {
        {ui::kIdStatic, ui::ControlKind::Label, "&Name", 7, 7, 40, 8, 0, nullptr},
        {100, ui::ControlKind::Edit, "", 7, 18, 100, 12, ui::kControlBorder, nullptr},
        {101, ui::ControlKind::Edit, "", 7, 34, 100, 12, ui::kControlDigitsOnly, nullptr},
        {102, ui::ControlKind::CheckBox, "&Check", 7, 50, 60, 10, 0, nullptr},
        {103, ui::ControlKind::Custom, "", 7, 62, 60, 10, 0, "NoSuchControlClass"},
        {ui::kIdOk, ui::ControlKind::DefaultButton, "OK", 120, 7, 50, 14, 0, nullptr},
        {ui::kIdCancel, ui::ControlKind::PushButton, "Cancel", 120, 23, 50, 14, 0, nullptr},
    };
    static const ui::DialogTemplate templates[] = {
        {900, "Test Dialog", 180, 80, ui::kDialogCaption, controls, std::size(controls)}};
    ui::RegisterDialogTemplates(templates, 1);
    int param = 42;
    ui::Window d = ui::CreateDialog(ui::Window::None, 900, DialogProc, &param);
    ASSERT_NE(d, ui::Window::None);
    windows_.push_back(d);
    EXPECT_EQ(initParam, 42);
    EXPECT_EQ(initDialog, d);
    EXPECT_FALSE(ui::IsWindowVisible(d)); // hidden until shown
    char caption[64];
    ui::GetWindowText(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Test Dialog");
    // Control 103 names a window class nobody registered, and it must exist all the same.
    for (int id : {100, 101, 102, 103, ui::kIdOk, ui::kIdCancel})
        EXPECT_NE(ui::GetDlgItem(d, id), ui::Window::None) << id;
    EXPECT_TRUE(ui::SetDlgItemText(d, 100,
                                   "gr\xC3\xBC\xC3\x9F"
                                   "e"));
    char text[64];
    // The length counts UTF-8 bytes without the terminator: g, r and e take one each, ü and ß two
    // each, 7 in all.
    EXPECT_EQ(ui::GetDlgItemText(d, 100, text, sizeof text), 7u);
    EXPECT_STREQ(text, "gr\xC3\xBC\xC3\x9F"
                       "e");
    // The digits-only flag must arrive as the native ES_NUMBER style.
    EXPECT_TRUE(GetWindowLongW(H(ui::GetDlgItem(d, 101)), GWL_STYLE) & ES_NUMBER);
    EXPECT_TRUE(ui::CheckDlgButton(d, 102, true));
    EXPECT_TRUE(ui::IsDlgButtonChecked(d, 102));
    // DM_GETDEFID puts a flag in the high word and the button's ID in the low one, hence LOWORD.
    EXPECT_EQ(LOWORD(SendMessageW(H(d), DM_GETDEFID, 0, 0)), ui::kIdOk);
    EXPECT_TRUE(ui::SetDefaultButton(d, ui::kIdCancel));
    EXPECT_EQ(LOWORD(SendMessageW(H(d), DM_GETDEFID, 0, 0)), ui::kIdCancel);
    EXPECT_EQ(ui::CreateDialog(ui::Window::None, 12345, DialogProc, &param), ui::Window::None);
}

TEST_F(Win32Layer, ADialogGrowsToShowItsText) {
    static const ui::DialogControl controls[] = {
        {200, ui::ControlKind::MultiLineEdit, "", 7, 7, 60, 20, ui::kControlReadOnly, nullptr},
        {201, ui::ControlKind::Edit, "", 7, 30, 60, 12, 0, nullptr},
        {ui::kIdOk, ui::ControlKind::DefaultButton, "OK", 7, 46, 50, 14, 0, nullptr},
    };
    static const ui::DialogTemplate templates[] = {
        {901, "Text", 80, 64, ui::kDialogCaption, controls, std::size(controls)}};
    ui::RegisterDialogTemplates(templates, 1);
    int param = 0;
    ui::Window d = ui::CreateDialog(ui::Window::None, 901, DialogProc, &param);
    ASSERT_NE(d, ui::Window::None);
    windows_.push_back(d);
    // Both rectangles are taken before fitting, as the later checks compare against them.
    ui::Rect before = ui::GetWindowRect(d);
    ui::Rect ok = ui::GetWindowRect(ui::GetDlgItem(d, ui::kIdOk));
    // The long first line forces the dialog wider, and the eight short ones after it force it
    // taller.
    std::string text = "a line much longer than the little text field of this dialog is wide\r\n";
    for (int i = 0; i < 8; ++i)
        text += "line\r\n";
    ASSERT_TRUE(ui::SetDlgItemText(d, 200, text.c_str()));
    EXPECT_TRUE(ui::FitDialogToText(d, 200));
    ui::Rect after = ui::GetWindowRect(d);
    EXPECT_GT(after.Width(), before.Width());
    EXPECT_GT(after.Height(), before.Height());
    // The button below the text moved down with its bottom edge (in the dialog's pixels).
    EXPECT_GT(ui::GetWindowRect(ui::GetDlgItem(d, ui::kIdOk)).top, ok.top);
    EXPECT_FALSE(ui::FitDialogToText(d, 201)); // one line: no text control to fit
    EXPECT_FALSE(ui::FitDialogToText(d, 999));
}

TEST_F(Win32Layer, WindowTextsAreUtf8) {
    const char* title = "Varn  1,1 \"C:\\gr\xC3\xBC\xC3\x9F"
                        "e.txt\"*";
    ui::Window w = Make(title);
    ASSERT_NE(w, ui::Window::None);
    char back[128];
    EXPECT_EQ(ui::GetWindowText(w, back, sizeof back), std::strlen(title));
    EXPECT_STREQ(back, title);
    EXPECT_EQ(ui::FindWindowByTitle(title), w);
    // A buffer too small cuts at a character boundary and answers the whole length.
    char small[18];
    // The buffer has room for 17 bytes and a terminator. The text up to "gr" fills 16, and ü needs
    // two more, so the cut falls before it instead of leaving half a character.
    EXPECT_EQ(ui::GetWindowText(w, small, sizeof small), std::strlen(title));
    EXPECT_STREQ(small, "Varn  1,1 \"C:\\gr");
    // Bytes that are not UTF-8 are taken as ISO-8859-1.
    EXPECT_TRUE(ui::SetWindowText(w, "caf\xE9"));
    ui::GetWindowText(w, back, sizeof back);
    // A lone 0xE9 is an incomplete UTF-8 sequence, so it is read as é and comes back as the two
    // bytes C3 A9.
    EXPECT_STREQ(back, "caf\xC3\xA9");
}

} // namespace
} // namespace varn
