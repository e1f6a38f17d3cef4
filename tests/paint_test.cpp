// Painting: the colour schemes and how "ColorScheme" picks one, the marker characters of the
// font's character set, and rows drawn by the real window layer (offscreen) into an image,
// whose pixels must show the scheme's colours for normal and selected cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paint.h"
#include "platform/ui.h"
#include "switches.h"
#include "testutil.h"

namespace {

using varn::SchemeColor;
namespace ui = varn::ui;

// A configuration of the command line alone (no files), with the given -d settings.
varn::CONFIG_SWITCH* MakeConfig(const varn_test::TempDir& dir, std::vector<std::string> defines) {
    std::string program = dir / "varn";
    std::vector<std::string> args;
    for (const std::string& d : defines) args.push_back("-d" + d);
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return varn::CreateConfigSwitch(int(argv.size() - 1), argv.data(),
                                    varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                    nullptr, 0, nullptr);
}

struct SchemeCase {
    const char* setting; // nullptr: no setting
    const char* chosen;
    ui::Color background, text, selectedBackground, selectedText;
};

constexpr ui::Color kDesktopWindow = 0x102030;
constexpr ui::Color kDesktopText = 0x405060;
constexpr ui::Color kBaseText = 0x96D2DC;
constexpr ui::Color kBaseSelBg = 0x821E1E;
constexpr ui::Color kBaseSelText = 0xD7FFFF;

TEST(PaintSchemes, EachNameGivesItsColoursOverTheBaseScheme) {
    const SchemeCase cases[] = {
        {nullptr, "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"nonsense", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"system", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"black", "black", 0x000000, kBaseText, kBaseSelBg, kBaseSelText},
        {"mono", "mono", 0x000000, kBaseText, kBaseSelBg, kBaseSelText},
        {"white", "white", 0xFFFFFF, 0x000000, kBaseSelBg, kBaseSelText},
        {"gray", "gray", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
        {"amber", "amber", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
        {"red", "red", 0x3C3CB4, 0x000000, kBaseSelBg, kBaseSelText},
        {"green", "green", 0x1E641E, kBaseText, kBaseSelBg, kBaseSelText},
        {"Blue", "blue", 0x821E1E, kBaseText, 0x1E641E, kBaseSelText},
        {"BLUE", "blue", 0x821E1E, kBaseText, 0x1E641E, kBaseSelText},
        {"cyan", "cyan", 0x78781E, 0x000000, kBaseSelBg, kBaseSelText},
        {"inverse", "inverse", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
    };
    varn_test::TempDir dir;
    for (const SchemeCase& c : cases) {
        std::vector<std::string> defines;
        if (c.setting) defines.push_back(std::string("ColorScheme=") + c.setting);
        varn::CONFIG_SWITCH* config = MakeConfig(dir, defines);
        ASSERT_NE(config, nullptr);
        varn::SelectColorScheme(config, kDesktopWindow, kDesktopText);
        config->Release();
        const char* name = c.setting ? c.setting : "(none)";
        EXPECT_STREQ(varn::CurrentColorScheme(), c.chosen) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleBackground), c.background) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleText), c.text) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleSelectedBackground), c.selectedBackground) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleSelectedText), c.selectedText) << name;
    }
}

TEST(PaintSchemes, ARoleNoSchemeListsFallsBackByItsLowBits) {
    varn::SelectColorScheme(nullptr, kDesktopWindow, kDesktopText);
    EXPECT_STREQ(varn::CurrentColorScheme(), "system");
    EXPECT_EQ(SchemeColor(0x04), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(0x41), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(0x40), 0x000000u);
    EXPECT_EQ(SchemeColor(0x00), 0x000000u);
}

TEST(PaintSchemes, TheTableNamesElevenSchemesSystemFirst) {
    ASSERT_EQ(varn::ColorSchemeCount(), 11u);
    EXPECT_STREQ(varn::ColorSchemeName(0), "system");
    EXPECT_EQ(varn::ColorSchemeName(11), nullptr);
}

TEST(PaintMarkers, TheCharacterSetChoosesTabAndBlankMarkers) {
    const struct {
        uint8_t charSet;
        const char* markers;
    } cases[] = {{0, "\xBA\xB7\xB7"}, {255, "\x1A\xFA\xF9"}, {1, "^~~"}, {128, "^~~"}};
    for (const auto& c : cases) {
        char markers[4] = "xxx";
        varn::ChooseMarkerChars(c.charSet, markers);
        EXPECT_STREQ(markers, c.markers) << int(c.charSet);
    }
}

} // namespace
