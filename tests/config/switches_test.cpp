// Tests of the layered configuration: the switch declarations and parser, the construction of
// the layers against a fresh program folder and home folder, reading and writing through the
// layers, and the help listing.
#include "config/switches.h"
#include "files/files.h"
#include "support/common.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varn {
namespace {

using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;
using Strings = std::vector<std::string>;

// Keeps an environment variable and puts it back afterwards.
class SavedVariable {
  public:
    // Records whether the variable was set as well as its value, because getenv answers null for
    // an unset variable and "" for an empty one, and the destructor has to tell the two apart.
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        had_ = value != nullptr;
        // The value is copied because a later setenv or unsetenv of the same name may invalidate
        // the pointer getenv returned.
        if (had_) value_ = value;
    }
    ~SavedVariable() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as a bare pointer, so the name must outlive the object; the fixture passes string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// A fresh folder with bin/ (where the program "varn" lives), home/ with its .config/varn/
// (where the user's file goes) and work/ (the current directory); HOME points at home/,
// USERPROFILE and XDG_CONFIG_HOME are unset.
class SwitchesTest : public ::testing::Test {
  protected:
    // By the time this runs the fixture's members are constructed, so the SavedVariable members
    // already hold the real environment and the setenv and unsetenv calls below can be undone. The
    // .config/varn folder is made, but no configuration file is: each test writes the ones it
    // needs.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_EQ(mkdir((dir / "bin").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "work").c_str(), 0700), 0);
        ASSERT_TRUE(getcwd(oldDirectory, sizeof oldDirectory));
        ASSERT_EQ(chdir((dir / "work").c_str()), 0);
        program = dir / "bin/varn";
        defaults = dir / "bin/varn.cfg";
        ASSERT_EQ(mkdir((dir / "home/.config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "home/.config/varn").c_str(), 0700), 0);
        userFile = dir / "home/.config/varn/varn.cfg";
        homeFile = dir / "home/varn.cfg";
        setenv("HOME", (dir / "home").c_str(), 1);
        unsetenv("USERPROFILE");
        unsetenv("XDG_CONFIG_HOME");
    }
    // Releases the configuration a test left open, then leaves work/. The members are destroyed
    // after this, so the temporary folder is no longer the current directory when its object goes.
    // A test that releases the configuration itself must set config to nullptr, or it would be
    // released twice here.
    void TearDown() override {
        if (config) config->Release();
        ASSERT_EQ(chdir(oldDirectory), 0);
    }

    // Builds the configuration from the arguments after the program path.
    CONFIG_SWITCH* Build(const Strings& arguments, uint32_t options = 0) {
        // The earlier configuration goes first, since its release can still write changed values
        // to a file that the new one is about to read.
        if (config) config->Release();
        // Callers mostly pass a temporary list that dies with their statement. The copy in the
        // fixture keeps the characters behind argv, and behind whatever fileList points at, alive
        // until the next Build.
        storage = arguments;
        std::vector<const char*> argv = {program.c_str()};
        for (const std::string& a : storage)
            argv.push_back(a.c_str());
        // argv ends in a null pointer that the count leaves out: for Build({"-t"}) the vector has
        // three entries and the count passed is 2.
        argv.push_back(nullptr);
        // No right answer can be 99, as the list has 50 slots, so a call that leaves the count
        // alone is not mistaken for one that set it.
        fileCount = 99;
        config = CreateConfigSwitch(static_cast<int>(argv.size() - 1), argv.data(), options,
                                    fileList, 50, &fileCount);
        return config;
    }
    // Returns the file names the last Build left over from its arguments, and checks that the
    // entry after the last name is null.
    Strings Files() const {
        Strings names;
        for (size_t i = 0; i < fileCount; i++)
            names.push_back(fileList[i]);
        EXPECT_EQ(fileList[fileCount], nullptr);
        return names;
    }
    std::string Get(CONFIG_FILE* file, const char* section, const char* key) {
        char buffer[300];
        if (!file || !file->GetString(section, key, nullptr, buffer, sizeof buffer))
            return "<none>";
        return buffer;
    }
    // The buffer must start as an empty string because PrintSwitchHelp appends to the text already
    // there.
    std::string Help() {
        char buffer[2000] = "";
        PrintSwitchHelp(config, program.c_str(), "[switches] [<filename> ...]", buffer,
                        sizeof buffer);
        return buffer;
    }

    // Declared before dir and so destroyed after it; the environment is put back last.
    SavedVariable savedHome{"HOME"};
    SavedVariable savedProfile{"USERPROFILE"};
    SavedVariable savedConfigHome{"XDG_CONFIG_HOME"};
    TempDir dir;
    char oldDirectory[4096];
    std::string program, defaults, userFile, homeFile; // homeFile: where the user's file was kept
    Strings storage;
    const char* fileList[50];
    size_t fileCount = 0;
    CONFIG_SWITCH* config = nullptr;
};

// Walks the linked list of declarations, which must come in character order with '?' ahead of the
// letters. The letter h has no help text of its own, since the line for '?' names both, so it is
// missing from the second string.
TEST(SwitchDeclTest, DeclarationsAreSortedByLetter) {
    std::string letters, listed;
    for (const SwitchDecl* d = FirstSwitchDecl(); d; d = d->next) {
        letters += static_cast<char>(d->letter);
        if (d->help) listed += static_cast<char>(d->letter);
    }
    EXPECT_EQ(letters, "?cdhimstuv");
    EXPECT_EQ(listed, "?cdimstuv");
}

// One command line and what must come of it: the arguments left as file names, and at most one
// setting outside any section. A key with a null value means that no such sectionless setting may
// exist.
struct ParseCase {
    Strings arguments;
    Strings files;
    const char* key;   // a setting the switch layer must hold afterwards, or none
    const char* value; // its value
};

TEST_F(SwitchesTest, ParsingSwitchesAndFileNames) {
    const std::string other = dir / "work/other.cfg";
    ASSERT_TRUE(WriteWholeFile(other, ""));
    // Either '-' or '/' starts a switch, and letter case does not matter. A value may follow
    // directly, after ':' or '=', or as the next argument; "-i" at the very end gets an empty one.
    // Whatever does not parse is handed back whole as a file name: "-vv" because a plain switch
    // takes no more text, "-d:=1" because dropping the ':' leaves "=1", which has no key.
    const ParseCase cases[] = {
        {{"-?"}, {}, "ShowHelp", "1"},
        {{"/h"}, {}, "ShowHelp", "1"},
        {{"-H"}, {}, "ShowHelp", "1"},
        {{"-cother.cfg"}, {}, "ConfigFile", "other.cfg"},
        {{"-c", "other.cfg", "a.txt"}, {"a.txt"}, "ConfigFile", "other.cfg"},
        {{"-c:other.cfg"}, {}, "ConfigFile", "other.cfg"},
        {{"-c=other.cfg"}, {}, "ConfigFile", "other.cfg"},
        {{"/Cother.cfg"}, {}, "ConfigFile", "other.cfg"},
        {{"-d", "Window:Title=abc"}, {}, "Title", nullptr},
        {{"-dTitle=x y"}, {}, "Title", "x y"},
        {{"-dFlag"}, {}, "Flag", ""},
        {{"-d:=1"}, {"-d:=1"}, nullptr, nullptr},
        {{"-dsec:=1"}, {"-dsec:=1"}, nullptr, nullptr},
        {{"-d", "=1", "f.txt"}, {"-d", "f.txt"}, nullptr, nullptr}, // "=1" is consumed
        {{"-i4"}, {}, "TabSize", "4"},
        {{"-i", "8", "a.txt"}, {"a.txt"}, "TabSize", "8"},
        {{"a.txt", "-i"}, {"a.txt"}, "TabSize", ""},
        {{"-m"}, {}, "SingleWindow", "0"},
        {{"-U"}, {}, "SingleWindow", "1"},
        {{"-s"}, {}, "UseHardTabs", "0"},
        {{"-t"}, {}, "UseHardTabs", "1"},
        {{"-v"}, {}, "ShowVirtualSpace", "1"},
        {{"a.txt", "/T", "*.c"}, {"a.txt", "*.c"}, "UseHardTabs", "1"},
        {{"-vv"}, {"-vv"}, nullptr, nullptr},
        {{"-st"}, {"-st"}, nullptr, nullptr},
        {{"-x"}, {"-x"}, nullptr, nullptr},
        {{"-"}, {"-"}, nullptr, nullptr},
        {{"/"}, {"/"}, nullptr, nullptr},
        {{"--"}, {"--"}, nullptr, nullptr},
        {{""}, {""}, nullptr, nullptr},
        {{}, {}, nullptr, nullptr},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ASSERT_NE(Build(c.arguments), nullptr);
        EXPECT_EQ(Files(), c.files);
        CONFIG_FILE* switches = config->GetSwitchLayer();
        if (c.key && c.value) {
            EXPECT_EQ(Get(switches, nullptr, c.key), c.value);
        }
        // Counting the keys catches settings a switch should not have made, which looking up the
        // expected key would miss. Next is given no buffer here and just moves on. For "-d
        // Window:Title=abc" the count is 0, because the iterator covers the keys outside sections.
        CONFIG_ITERATOR* keys = switches->CreateKeyIterator(nullptr);
        ASSERT_NE(keys, nullptr);
        size_t count = 0;
        while (keys->Next(nullptr, 0))
            count++;
        keys->Release();
        EXPECT_EQ(count, c.key && c.value ? 1u : 0u);
    }
    // The same argument again, now looked up in its section. The lower-case names find "Window"
    // and "Title", so lookups ignore case.
    ASSERT_NE(Build({"-d", "Window:Title=abc"}), nullptr);
    EXPECT_EQ(Get(config->GetSwitchLayer(), "window", "title"), "abc");
}

// Where paths are rooted at '/', an argument with a further '/' is a file to open, even when
// its first letter names a value switch; slash switches without one still work.
TEST_F(SwitchesTest, RootedPathsAreFileNamesNotSlashSwitches) {
    if (kNativePathStyle != PathStyle::Posix) GTEST_SKIP() << "paths here are not rooted at '/'";
    const std::string alt = dir / "work/alt.cfg";
    // Without the further '/', "/c/home/me/notes.txt" would read as the c switch with the value
    // "/home/me/notes.txt". The test looks within one argument: "/c" followed by a separate rooted
    // path is still a switch and takes that path as its value. "-i" likewise accepts "/x/8", as
    // the text is not checked for being a number at this point.
    const ParseCase cases[] = {
        {{"/data/notes.txt"}, {"/data/notes.txt"}, nullptr, nullptr},
        {{"/c/home/me/notes.txt"}, {"/c/home/me/notes.txt"}, nullptr, nullptr},
        {{"/inbox/a.txt", "b.txt"}, {"/inbox/a.txt", "b.txt"}, nullptr, nullptr},
        {{"/d=x/y"}, {"/d=x/y"}, nullptr, nullptr},
        {{"/dev/stdin", "/T"}, {"/dev/stdin"}, "UseHardTabs", "1"},
        {{"/c", alt}, {}, "ConfigFile", alt.c_str()}, // the value of a switch
        {{"-i", "/x/8"}, {}, "TabSize", "/x/8"},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ASSERT_NE(Build(c.arguments), nullptr);
        EXPECT_EQ(Files(), c.files);
        CONFIG_ITERATOR* keys = config->GetSwitchLayer()->CreateKeyIterator(nullptr);
        ASSERT_NE(keys, nullptr);
        Strings names;
        char name[40];
        while (keys->Next(name, sizeof name))
            names.push_back(name);
        keys->Release();
        // Comparing the whole list of names shows that a rooted path left no setting behind, not
        // even under another key.
        EXPECT_EQ(names, c.key ? Strings{c.key} : Strings{});
        if (c.key) {
            EXPECT_EQ(Get(config->GetSwitchLayer(), nullptr, c.key), c.value);
        }
    }
}

// Sixty names meet fifty slots: f0 to f48 are kept, the last slot holds the null, and the
// remaining eleven names are dropped without the call failing.
TEST_F(SwitchesTest, FileListKeepsRoomForItsNull) {
    Strings sixty;
    for (int i = 0; i < 60; i++)
        sixty.push_back("f" + std::to_string(i));
    ASSERT_NE(Build(sixty), nullptr);
    EXPECT_EQ(fileCount, 49u);
    EXPECT_STREQ(fileList[48], "f48");
    EXPECT_EQ(fileList[49], nullptr);

    const char* argv[] = {program.c_str(), "a", "b", "-t", nullptr};
    // With two slots there is room for "a" and the null, which replaces "y"; "b" is dropped. The
    // "-t" behind it still takes effect, so a full list does not stop the parsing.
    const char* small[2] = {"x", "y"};
    size_t count = 7;
    CONFIG_SWITCH* other = CreateConfigSwitch(4, argv, 0, small, 2, &count);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(small[0], "a");
    EXPECT_EQ(small[1], nullptr);
    EXPECT_EQ(Get(other->GetSwitchLayer(), nullptr, "UseHardTabs"), "1");
    other->Release();

    // With no list there is not even room for the null, so nothing is stored and the count is 0.
    count = 7;
    other = CreateConfigSwitch(4, argv, 0, nullptr, 0, &count);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(count, 0u);
    other->Release();
}

TEST_F(SwitchesTest, NothingAnywhereCreatesTheUserFileUnderDotConfig) {
    // The folders are made too, private to the user.
    ASSERT_EQ(rmdir((dir / "home/.config/varn").c_str()), 0);
    // The inner folder had to go first, as rmdir removes only empty folders.
    ASSERT_EQ(rmdir((dir / "home/.config").c_str()), 0);
    ASSERT_NE(Build({}), nullptr);
    struct stat folder {};
    ASSERT_EQ(stat((dir / "home/.config/varn").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The path of the defaults is reported although no such file exists, as the read below
    // confirms.
    EXPECT_EQ(config->GetDefaultConfigPath(), defaults);
    EXPECT_EQ(config->GetUserConfigPath(), userFile);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(userFile, &content)); // made new and empty
    EXPECT_EQ(content, "");
    EXPECT_FALSE(ReadWholeFile(defaults, &content)); // the defaults are never created here
    EXPECT_EQ(config->GetWritableLayer(), config->GetDefaultLayer()); // no default layer
    EXPECT_STREQ(config->GetFileName(), userFile.c_str());
    // The switch lines follow the order of the declarations, and the program is shown by its bare
    // name, without its folder.
    EXPECT_EQ(Help(), "default configuration from \"" + defaults +
                          "\"\n"
                          "user configuration from \"" +
                          userFile +
                          "\"\n"
                          "syntax:  varn [switches] [<filename> ...]\n"
                          "valid switches:\n"
                          "-? or -h  show this help information\n"
                          "-c<filename>  use alternate config file\n"
                          "-d[<section>:]<key>=<value>  define config setting\n"
                          "-i<tab width>  specify tab width\n"
                          "-m  open files in new window\n"
                          "-s  indent with spaces\n"
                          "-t  indent with tabs\n"
                          "-u  open files in existing window\n"
                          "-v  make tabs and trailing space visible\n");
    ASSERT_TRUE(config->SetString("Window.1", "WindowX", nullptr, "12"));
    // No Save is called: the release itself writes the pending value. The new section gets an
    // empty line before it even at the top of an empty file, and the lines end in CR LF.
    config->Release();
    config = nullptr;
    EXPECT_EQ(ReadWholeFile(userFile), "\r\n[Window.1]\r\nWindowX=12\r\n");
}

// A user's file kept in the home folder itself, where the program used to keep it, is still
// the one read and written, and the help names it; a file in the new place wins over it.
TEST_F(SwitchesTest, AUserFileInTheHomeFolderIsStillTheUsersFile) {
    // SetUp has already made .config/varn, so it is the missing file there, not a missing folder,
    // that sends the search on to the home folder.
    ASSERT_TRUE(WriteWholeFile(homeFile, "a=home\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), homeFile);
    EXPECT_EQ(Get(config, nullptr, "a"), "home");
    EXPECT_NE(Help().find("user configuration from \"" + homeFile + "\"\n"), std::string::npos);
    ASSERT_TRUE(config->SetString(nullptr, "a", nullptr, "changed"));
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(ReadWholeFile(homeFile), "a=changed\r\n");
    std::string content;
    EXPECT_FALSE(ReadWholeFile(userFile, &content)) << "no second file is made";

    // The file in the home folder still exists and now says "changed"; reading "config" below
    // shows that it is not consulted once the new place has a file.
    ASSERT_TRUE(WriteWholeFile(userFile, "a=config\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), userFile);
    EXPECT_EQ(Get(config, nullptr, "a"), "config");
}

// XDG_CONFIG_HOME names the folder when it is an absolute path; a relative one is ignored.
TEST_F(SwitchesTest, XdgConfigHomeNamesTheFolderWhenItIsAbsolute) {
    // The settings folder does not exist yet, so both it and the varn folder inside it have to be
    // made.
    setenv("XDG_CONFIG_HOME", (dir / "settings").c_str(), 1);
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), dir / "settings/varn/varn.cfg");
    std::string content;
    EXPECT_TRUE(ReadWholeFile(dir / "settings/varn/varn.cfg", &content));
    setenv("XDG_CONFIG_HOME", "relative/settings", 1);
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), userFile);
}

// SetUp has unset USERPROFILE, so without HOME there is no home folder at all. The file beside the
// program then takes the user's place, and the defaults path is empty because one file does not
// fill both roles.
TEST_F(SwitchesTest, NoHomeFolderAndNoDefaultsCreatesTheFileBesideTheProgram) {
    unsetenv("HOME");
    ASSERT_NE(Build({}), nullptr);
    EXPECT_STREQ(config->GetDefaultConfigPath(), "");
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(defaults, &content));
    const std::string help = Help();
    EXPECT_EQ(help.find("default configuration"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the help begins with the user line.
    EXPECT_EQ(help.rfind("user configuration from \"" + defaults + "\"\n", 0), 0u);
}

TEST_F(SwitchesTest, HomeFolderThatDoesNotExistFallsBackToTheDefaults) {
    ASSERT_TRUE(WriteWholeFile(defaults, "TabSize=3\r\n"));
    // Missing folders below the home folder are created, but a missing home folder is not. The
    // defaults become the user file instead, and values written go into them.
    setenv("HOME", (dir / "missing/home").c_str(), 1);
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    EXPECT_STREQ(config->GetDefaultConfigPath(), "");
    EXPECT_EQ(Get(config, nullptr, "TabSize"), "3");
    ASSERT_TRUE(config->SetString(nullptr, "TabSize", nullptr, "5"));
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(ReadWholeFile(defaults), "TabSize=5\r\n");
}

// Both variables name existing folders here, so the choice shows their order, and nothing is
// created under the one that lost.
TEST_F(SwitchesTest, UserProfileIsConsultedBeforeHome) {
    ASSERT_EQ(mkdir((dir / "profile").c_str(), 0700), 0);
    setenv("USERPROFILE", (dir / "profile").c_str(), 1);
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), dir / "profile/.config/varn/varn.cfg");
    std::string content;
    EXPECT_TRUE(ReadWholeFile(dir / "profile/.config/varn/varn.cfg", &content));
    EXPECT_FALSE(ReadWholeFile(userFile, &content));
}

TEST_F(SwitchesTest, LayersAnswerInOrderAndWritesGoToTheUserFile) {
    ASSERT_TRUE(WriteWholeFile(defaults, "a=default\r\nb=default\r\nc=default\r\n[s]\r\nk=1\r\n"));
    ASSERT_TRUE(WriteWholeFile(userFile, "a=user\r\nb=user\r\n"));
    // Each key is defined one layer deeper than the one before: a in all three layers, b in two, c
    // in the defaults alone. The answers therefore show the order switch, user, defaults.
    ASSERT_NE(Build({"-da=switch"}), nullptr);
    EXPECT_EQ(Get(config, nullptr, "a"), "switch");
    EXPECT_EQ(Get(config, nullptr, "b"), "user");
    EXPECT_EQ(Get(config, nullptr, "c"), "default");
    uint32_t k = 0;
    EXPECT_TRUE(config->GetNumber("s", "k", 32, &k));
    EXPECT_EQ(k, 1u);
    EXPECT_EQ(Get(config, nullptr, "none"), "<none>");
    EXPECT_EQ(Get(config->GetDefaultLayer(), nullptr, "a"), "default");
    EXPECT_EQ(Get(config->GetWritableLayer(), nullptr, "a"), "user");
    EXPECT_NE(config->GetDefaultLayer(), config->GetWritableLayer());

    CONFIG_ITERATOR* keys = config->CreateKeyIterator(nullptr);
    ASSERT_NE(keys, nullptr);
    Strings names;
    char name[20];
    while (keys->Next(name, sizeof name))
        names.push_back(name);
    // The iterator runs through the layers in turn without merging them: a from the switch, a and
    // b from the user file, then a, b and c from the defaults. A caller must expect repeated
    // names. The key k is absent because it belongs to section s.
    EXPECT_EQ(names, (Strings{"a", "a", "b", "a", "b", "c"}));
    keys->Rewind();
    ASSERT_TRUE(keys->Next(name, sizeof name));
    EXPECT_STREQ(name, "a");
    keys->Release();
    // The layered object offers no iterator over sections, so a caller has to be ready for null.
    EXPECT_EQ(config->CreateSectionIterator(), nullptr);
    EXPECT_FALSE(config->Reserved());

    // After the program writes a value, that value is the one seen.
    ASSERT_TRUE(config->SetString(nullptr, "a", nullptr, "written"));
    EXPECT_EQ(Get(config, nullptr, "a"), "written");
    // The write also took a out of the switch layer; left there, "switch" would go on hiding the
    // value just written.
    EXPECT_EQ(Get(config->GetSwitchLayer(), nullptr, "a"), "<none>");
    ASSERT_TRUE(config->SetNumber(nullptr, "c", 32, 4));
    EXPECT_EQ(Get(config, nullptr, "c"), "4");

    // Deleting reaches the switch and user layers, never the defaults.
    EXPECT_TRUE(config->DeleteValue(nullptr, "c", nullptr));
    EXPECT_EQ(Get(config, nullptr, "c"), "default");
    // The first call removed the 4 from the user layer. What is left of c is in the defaults,
    // which a delete does not touch, so there is nothing more to delete.
    EXPECT_FALSE(config->DeleteValue(nullptr, "c", nullptr));
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(ReadWholeFile(userFile), "a=written\r\nb=user\r\n");
    EXPECT_EQ(ReadWholeFile(defaults), "a=default\r\nb=default\r\nc=default\r\n[s]\r\nk=1\r\n");
}

TEST_F(SwitchesTest, ConfigFileSwitchStandsAboveTheDefaults) {
    ASSERT_TRUE(WriteWholeFile(defaults, "a=default\r\nc=default\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "work/alt.cfg", "a=alt\r\n"));
    // The named file takes the place of the user's file, while the defaults still answer for keys
    // it lacks, such as c.
    ASSERT_NE(Build({"-c", "alt.cfg"}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), dir / "work/alt.cfg"); // made a full path
    EXPECT_EQ(config->GetDefaultConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "a"), "alt");
    EXPECT_EQ(Get(config, nullptr, "c"), "default");
    std::string content;
    EXPECT_FALSE(ReadWholeFile(userFile, &content)); // the home file is not made
}

TEST_F(SwitchesTest, UserFileThatIsTheDefaultFileIsHeldOnce) {
    ASSERT_TRUE(WriteWholeFile(defaults, "a=1\r\nb=2\r\n"));
    // With bin/ as the home folder, the user's file and the defaults are both bin/varn.cfg. Held
    // as two layers, deleting a from one would let the other still answer "1".
    setenv("HOME", (dir / "bin").c_str(), 1);
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    EXPECT_STREQ(config->GetDefaultConfigPath(), "");
    EXPECT_TRUE(config->DeleteValue(nullptr, "a", nullptr));
    EXPECT_EQ(Get(config, nullptr, "a"), "<none>"); // no stale copy answers it
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(ReadWholeFile(defaults), "b=2\r\n");
}

TEST_F(SwitchesTest, OversizedUserFileIsLeftAloneAndTheDefaultsStandIn) {
    // The file is 30008 bytes long and begins with a valid setting, so reading x as "default"
    // below shows that not even the start of an oversized file is used.
    const std::string big = "x=home\r\n" + std::string(30000, '#');
    ASSERT_TRUE(WriteWholeFile(userFile, big));
    ASSERT_TRUE(WriteWholeFile(defaults, "x=default\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "x"), "default");
    ASSERT_TRUE(config->SetString(nullptr, "y", nullptr, "1"));
    // The release writes y to the defaults, which stand in as the writable file, and the oversized
    // file must keep its bytes.
    config->Release();
    config = nullptr;
    EXPECT_EQ(ReadWholeFile(userFile), big);
    EXPECT_EQ(ReadWholeFile(defaults), "x=default\r\ny=1\r\n");
}

TEST_F(SwitchesTest, ConfigFileWithoutPerUserConfigReplacesTheDefaults) {
    ASSERT_TRUE(WriteWholeFile(defaults, "a=default\r\nc=default\r\n"));
    ASSERT_TRUE(WriteWholeFile(userFile, "a=home\r\n"));
    // Turning PerUserConfig off makes the -c file the sole file layer: neither the defaults nor
    // the user's file answers, although both exist. alt.cfg does not exist beforehand and is made
    // empty.
    ASSERT_NE(Build({"-dPerUserConfig=0", "-c", dir / "work/alt.cfg"}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), dir / "work/alt.cfg");
    EXPECT_STREQ(config->GetDefaultConfigPath(), "");
    EXPECT_EQ(Get(config, nullptr, "a"), "<none>");
    EXPECT_EQ(Get(config, nullptr, "c"), "<none>");
    std::string content;
    EXPECT_TRUE(ReadWholeFile(dir / "work/alt.cfg", &content)); // created
    EXPECT_EQ(content, "");
}

TEST_F(SwitchesTest, PerUserConfigOffLetsTheDefaultsTakeTheUserPlace) {
    // The setting is in the defaults themselves, so they have to be read before it is decided
    // whether a user's file is used.
    ASSERT_TRUE(WriteWholeFile(defaults, "PerUserConfig=no\r\nx=1\r\n"));
    ASSERT_TRUE(WriteWholeFile(userFile, "x=home\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "x"), "1");

    // The option turns the per-user file off the same way.
    ASSERT_TRUE(WriteWholeFile(defaults, "x=1\r\n"));
    // The defaults no longer hold PerUserConfig, so here it is the option that keeps x from being
    // "home".
    ASSERT_NE(Build({}, kConfigSwitchNoUserFile), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "x"), "1");
}

TEST_F(SwitchesTest, ReadOnlyUseCreatesAndWritesNothing) {
    // With no file to read and none created, the switch layer is the sole layer; it serves as the
    // writable one and has no file name.
    ASSERT_NE(Build({"-t"}, kConfigSwitchReadOnly), nullptr);
    std::string content;
    EXPECT_FALSE(ReadWholeFile(userFile, &content));
    EXPECT_FALSE(ReadWholeFile(defaults, &content));
    EXPECT_STREQ(config->GetUserConfigPath(), "");
    EXPECT_EQ(config->GetWritableLayer(), config->GetSwitchLayer());
    EXPECT_EQ(config->GetFileName(), nullptr);
    // Settings written then live in the switch layer for the life of the object.
    ASSERT_TRUE(config->SetString(nullptr, "UseHardTabs", nullptr, "0"));
    EXPECT_EQ(Get(config, nullptr, "UseHardTabs"), "0");

    ASSERT_TRUE(WriteWholeFile(userFile, "x=1\r\n"));
    ASSERT_NE(Build({}, kConfigSwitchReadOnly), nullptr);
    EXPECT_EQ(Get(config, nullptr, "x"), "1");
    // Once a user file has been read, a write fails instead of landing in the switch layer, in
    // contrast to the case above where no file was there.
    EXPECT_FALSE(config->SetString(nullptr, "x", nullptr, "2"));
    config->Release();
    config = nullptr;
    EXPECT_EQ(ReadWholeFile(userFile), "x=1\r\n");
}

// A hook that refuses the read-write opening of one path, given as the context, and lets other
// operations through. The file can therefore still be opened for reading alone.
bool RefuseReadWrite(FileOperation operation, const char* path, void* context) {
    return operation == FileOperation::OpenReadWrite && path &&
           std::strcmp(path, static_cast<const char*>(context)) == 0;
}

TEST_F(SwitchesTest, UnwritableUserFileIsReadButNeverChanged) {
    ASSERT_TRUE(WriteWholeFile(userFile, "x=1\r\n"));
    SetFileFaultHook(RefuseReadWrite, const_cast<char*>(userFile.c_str()));
    ASSERT_NE(Build({}), nullptr);
    // The hook is gone before anything is written, so the refusal below comes from how the file
    // was opened, not from a new failed attempt. The context points into userFile, which must stay
    // unchanged while the hook is set.
    SetFileFaultHook(nullptr, nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), userFile);
    EXPECT_EQ(Get(config, nullptr, "x"), "1");
    EXPECT_FALSE(config->SetString(nullptr, "x", nullptr, "2"));
    config->Release();
    config = nullptr;
    EXPECT_EQ(ReadWholeFile(userFile), "x=1\r\n");
}

TEST_F(SwitchesTest, UserFileThatCannotBeOpenedOrCreatedFallsBack) {
    // A folder under that name defeats both opening the file and creating it, which a merely
    // missing file would not.
    ASSERT_EQ(mkdir(userFile.c_str(), 0700), 0); // a folder where the file should be
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), defaults);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(defaults, &content)); // made beside the program instead
}

TEST_F(SwitchesTest, ProgramPathWithAnExtensionAndFromThePlatform) {
    // The extension is replaced, not added to: varn.exe leads to varn.cfg, the same defaults file
    // as for plain varn.
    program = dir / "bin/varn.exe";
    ASSERT_TRUE(WriteWholeFile(dir / "bin/varn.cfg", "from=beside\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetDefaultConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "from"), "beside");
    EXPECT_EQ(config->GetUserConfigPath(), userFile);

    // With no path given the program's own file is used (here the test program), so the
    // user file is named after it.
    const std::string own = dir / "home/switches_test.cfg";
    // The name must match that of the test executable, so renaming the program means changing it
    // here. An empty first argument and no arguments at all are both tried below.
    ASSERT_TRUE(WriteWholeFile(own, "from=own\r\n"));
    const char* argv[] = {"", nullptr};
    CONFIG_SWITCH* fromPlatform =
        CreateConfigSwitch(1, argv, kConfigSwitchReadOnly, nullptr, 0, nullptr);
    ASSERT_NE(fromPlatform, nullptr);
    EXPECT_EQ(fromPlatform->GetUserConfigPath(), own);
    EXPECT_EQ(Get(fromPlatform, nullptr, "from"), "own");
    fromPlatform->Release();
    fromPlatform = CreateConfigSwitch(0, nullptr, kConfigSwitchReadOnly, nullptr, 0, nullptr);
    ASSERT_NE(fromPlatform, nullptr);
    EXPECT_EQ(fromPlatform->GetUserConfigPath(), own);
    fromPlatform->Release();
}

// An installed program finds its defaults under <prefix>/share/varn/ when none lie beside it;
// one beside it wins, and a missing installed file leaves the path beside the program.
TEST_F(SwitchesTest, InstalledProgramFindsItsDefaultsUnderShare) {
    // The prefix is the folder above the program's own: bin/varn leads to share/varn/varn.cfg
    // under the same parent.
    const std::string installed = dir / "share/varn/varn.cfg";
    ASSERT_EQ(mkdir((dir / "share").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "share/varn").c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(installed, "from=share\r\nTabSize=6\r\n"));
    ASSERT_TRUE(WriteWholeFile(userFile, "TabSize=2\r\n"));

    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetDefaultConfigPath(), installed);
    EXPECT_EQ(config->GetUserConfigPath(), userFile);
    EXPECT_EQ(Get(config, nullptr, "from"), "share");
    EXPECT_EQ(Get(config, nullptr, "TabSize"), "2"); // the user file still stands above it
    EXPECT_EQ(Help().rfind("default configuration from \"" + installed + "\"\n", 0), 0u);

    // Without a home folder the installed defaults stand in for the user file.
    unsetenv("HOME");
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetUserConfigPath(), installed);
    EXPECT_EQ(Get(config, nullptr, "TabSize"), "6");
    // The home folder is set again so that the remaining cases have a user file and the path of
    // the defaults is reported separately.
    setenv("HOME", (dir / "home").c_str(), 1);

    ASSERT_TRUE(WriteWholeFile(defaults, "from=beside\r\n"));
    ASSERT_NE(Build({}), nullptr);
    EXPECT_EQ(config->GetDefaultConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "from"), "beside");

    // A folder of that name is not a defaults file.
    ASSERT_EQ(unlink(defaults.c_str()), 0);
    ASSERT_EQ(unlink(installed.c_str()), 0);
    ASSERT_EQ(mkdir(installed.c_str(), 0700), 0);
    ASSERT_NE(Build({}), nullptr);
    // Neither place holds a defaults file now, and the path reported is the one beside the
    // program.
    EXPECT_EQ(config->GetDefaultConfigPath(), defaults);
    EXPECT_EQ(Get(config, nullptr, "from"), "<none>");
}

TEST_F(SwitchesTest, HelpListingIsBoundedByItsBuffer) {
    ASSERT_NE(Build({}), nullptr);
    const std::string full = Help();
    // The size counts the closing null: size 30 must give the first 29 characters of the full
    // text, and size 1 an empty string. The eight '#' bytes behind the stated size show any write
    // past it.
    for (size_t size : {1, 2, 30, 100, 400}) {
        std::vector<char> buffer(size + 8, '#');
        buffer[0] = 0;
        PrintSwitchHelp(config, program.c_str(), "[switches] [<filename> ...]", buffer.data(),
                        size);
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, size - 1)) << size;
        for (size_t i = size; i < size + 8; i++)
            EXPECT_EQ(buffer[i], '#') << size;
    }
    // Appended after what the buffer already holds; program name after its last separator.
    char buffer[2000] = "banner\n";
    // The backslash counts as a separator on every platform here, and the extension stays in the
    // syntax line.
    PrintSwitchHelp(config, "C:\\tools\\varn.exe", "x", buffer, sizeof buffer);
    const std::string text = buffer;
    EXPECT_EQ(text.rfind("banner\ndefault configuration from", 0), 0u);
    EXPECT_NE(text.find("\nsyntax:  varn.exe x\nvalid switches:\n-? or -h"), std::string::npos);
}

} // namespace
} // namespace varn
