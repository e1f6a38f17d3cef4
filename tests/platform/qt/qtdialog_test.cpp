// Keys in dialogs built from the program's templates (offscreen): a letter typed without Ctrl or
// Alt presses the button whose mnemonic it is unless the focus is in a text field, where it is
// text.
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
    // From a check box the same letter is Re&verse's mnemonic.
    QWidget* ignoreCase = Control(find, kIdIgnoreCase);
    ignoreCase->setFocus();
    QTest::keyClick(ignoreCase, 'v');
    EXPECT_EQ(commands, std::vector<int32_t>{kIdReverse});
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdReverse));
    DestroyWindow(find);
}

} // namespace
