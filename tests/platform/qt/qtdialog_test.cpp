// Keys in dialogs built from the program's templates (offscreen): in a question box a letter
// typed without Ctrl or Alt presses the button whose mnemonic it is; in a dialog with text
// fields letters are only text, Alt with a letter works the controls and types nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>

#include <vector>

#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "resources/templates.h"
#include "support/uilayer.h"

namespace {

using namespace varn;
using namespace varn::ui;

std::vector<int32_t> commands;
intptr_t Recorder(Window, uint32_t m, WParam wp, LParam) {
    if (m == kMsgCommand) commands.push_back(int32_t(wp & 0xFFFF));
    return m == kMsgInitDialog ? 1 : 0;
}

QWidget* Control(Window dialog, int32_t id) {
    return qt::FindWindow(GetDlgItem(dialog, id))->top;
}

class DialogKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(varn_test::StartUiLayer("qtdialog_test")) << "no offscreen display";
        commands.clear();
    }
    Window Open(uint32_t templateId) {
        Window dialog = CreateDialog(Window::None, templateId, Recorder, nullptr);
        if (dialog != Window::None) ShowWindow(dialog, kShowNormal);
        return dialog;
    }
};

TEST_F(DialogKeys, ALetterOnAButtonPressesTheButtonItNames) {
    Window box = Open(kTemplateMessage);
    ASSERT_NE(box, Window::None);
    QWidget* cancel = Control(box, kIdCancel);
    cancel->setFocus();
    struct Case {
        char key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {'n', Qt::NoModifier, {kIdNo}},    {'y', Qt::NoModifier, {kIdYes}},
        {'N', Qt::ShiftModifier, {kIdNo}}, {'x', Qt::NoModifier, {}}, // no button has it
        {'n', Qt::ControlModifier, {}},                               // a shortcut, not a mnemonic
    };
    for (const Case& c : cases) {
        commands.clear();
        QTest::keyClick(cancel, c.key, c.modifiers);
        EXPECT_EQ(commands, c.expected) << "key " << c.key;
    }
    DestroyWindow(box);
}

TEST_F(DialogKeys, ALetterInATextFieldIsText) {
    Window find = Open(kTemplateFind);
    ASSERT_NE(find, Window::None);
    QWidget* field = Control(find, kIdFindText);
    field->setFocus();
    QTest::keyClicks(field, "ve");
    char text[16];
    GetDlgItemText(find, kIdFindText, text, sizeof text);
    EXPECT_STREQ(text, "ve");
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(IsDlgButtonChecked(find, kIdReverse));
    DestroyWindow(find);
}

// In a dialog with text fields a plain letter never presses a button, wherever the focus is:
// "bar" typed on a check box must not run Replace All (&All) or Replace (&Replace).
TEST_F(DialogKeys, APlainLetterOnACheckBoxOfAFindDialogPressesNothing) {
    Window find = Open(kTemplateFind);
    ASSERT_NE(find, Window::None);
    QWidget* box = Control(find, kIdWholeWords);
    box->setFocus();
    QTest::keyClicks(box, "barvfi");
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(IsDlgButtonChecked(find, kIdReverse));
    EXPECT_FALSE(IsDlgButtonChecked(find, kIdIgnoreCase));
    DestroyWindow(find);
}

// Alt with a check box's letter toggles it and the focus stays in the field, so the next
// letters are text; Alt with a letter no control has types nothing; Alt with a button's
// letter presses it.
TEST_F(DialogKeys, AltLettersInAFindDialog) {
    Window find = Open(kTemplateFind);
    ASSERT_NE(find, Window::None);
    QWidget* field = Control(find, kIdFindText);
    QApplication::setActiveWindow(field->window());
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "foo");
    QTest::keyClick(field, 'p', Qt::AltModifier); // no control has P
    char text[16];
    GetDlgItemText(find, kIdFindText, text, sizeof text);
    EXPECT_STREQ(text, "foo");
    QTest::keyClick(field, 'w', Qt::AltModifier);
    EXPECT_EQ(commands, std::vector<int32_t>{kIdWholeWords});
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdWholeWords));
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus stays in the field";
    commands.clear();
    QTest::keyClicks(QApplication::focusWidget(), "bar");
    GetDlgItemText(find, kIdFindText, text, sizeof text);
    EXPECT_STREQ(text, "foobar");
    EXPECT_TRUE(commands.empty());
    QTest::keyClick(QApplication::focusWidget(), 'i', Qt::AltModifier);
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdIgnoreCase));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // With the focus moved onto a check box (by Tab, by a click), a box's letter returns it
    // to the field that had it last.
    Control(find, kIdReverse)->setFocus();
    ASSERT_NE(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), 'v', Qt::AltModifier);
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdReverse));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // A label's letter moves to its field; a box's letter then keeps the focus there.
    QWidget* replace = Control(find, kIdReplaceText);
    QTest::keyClick(QApplication::focusWidget(), 'e', Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), replace);
    Control(find, kIdIgnoreCase)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), 'w', Qt::AltModifier);
    EXPECT_FALSE(IsDlgButtonChecked(find, kIdWholeWords));
    EXPECT_EQ(QApplication::focusWidget(), replace) << "the field that had the focus last";
    commands.clear();
    QTest::keyClick(QApplication::focusWidget(), 'f', Qt::AltModifier);
    QTest::qWait(200); // a button pressed by its letter shows the press before it clicks
    EXPECT_EQ(commands, std::vector<int32_t>{kIdFindNext});
    DestroyWindow(find);
}

} // namespace
