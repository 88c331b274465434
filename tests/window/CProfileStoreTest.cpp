/*
 * Tests CProfileStore, an INI-file store for settings. It covers where the file lives under
 * XDG_CONFIG_HOME or HOME, how strings and integers round-trip, how names match, and how whole
 * sections are replaced. It also covers what happens when the folder cannot be made. TemporaryHome
 * gives each test its own config folder. TestApp reaches the same file through SetRegistryKey and
 * the profile calls, as the file read back after its writes shows.
 */
#include "platform/window/CProfileStore.h"
#include "WindowTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
TEST(ProfileStore, PathFollowsXdgConfigHomeAndHome)
{
    TemporaryHome home;
    // The file is the second argument plus ".ini" in a folder named by the first, under the config
    // folder TemporaryHome provides.
    EXPECT_EQ(CProfileStore::PathFor("Vezodero", "orvanta"), home.path + "/config/Vezodero/orvanta.ini");
    unsetenv("XDG_CONFIG_HOME");
    // HOME is saved so it can be restored at the end. getenv may return null, hence the empty
    // fallback.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(CProfileStore::PathFor("Orvanta", "OrvantaServer"), "/home/someone/.config/Orvanta/OrvantaServer.ini");
    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(CProfileStore::PathFor("Orvanta", "OrvantaServer"), "/home/someone/.config/Orvanta/OrvantaServer.ini");
    setenv("HOME", saved.c_str(), 1);
}

TEST(ProfileStore, RoundTripFromAnEmptyConfigHome)
{
    TemporaryHome home;
    TestApp app;
    app.SetRegistryKey("Vezodero");
    // Missing keys give the default: an empty string, and 1 for the integer.
    EXPECT_EQ(app.GetProfileString("settings", "capture"), "");
    EXPECT_EQ(app.GetProfileInt("position", "maximised", 1), 1u);
    // Reads on a missing file must not create its folder.
    EXPECT_FALSE(std::filesystem::exists(home.path + "/config")); // reading creates nothing

    // The double space and parentheses must survive as written.
    EXPECT_TRUE(app.WriteProfileString("settings", "capture", "USB Audio  Device (2)"));
    EXPECT_TRUE(app.WriteProfileString("settings", "render", ""));
    EXPECT_TRUE(app.WriteProfileInt("position", "left", -8));
    EXPECT_TRUE(app.WriteProfileInt("position", "maximised", 0));
    EXPECT_EQ(app.GetProfileString("settings", "capture"), "USB Audio  Device (2)");
    // An empty stored value is still a value, so the default "x" is not used.
    EXPECT_EQ(app.GetProfileString("settings", "render", "x"), "");
    // -8 is read back as the UINT 0xFFFFFFF8, which the cast turns back into -8.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("position", "left", 50)), -8);
    EXPECT_EQ(app.GetProfileInt("position", "maximised", 1), 0u);
    // Sections and keys appear in the order first written, one per line, with nothing around '='.
    EXPECT_EQ(ReadAll(home.path + "/config/Vezodero/tester.ini"),
              "[settings]\ncapture=USB Audio  Device (2)\nrender=\n[position]\nleft=-8\nmaximised=0\n");
}

TEST(ProfileStore, ValuesKeepTheirExactBytes)
{
    TemporaryHome home;
    CProfileStore store(home.path + "/p/x.ini");
    // Each value holds something INI syntax could reinterpret: backslashes, line breaks, padding,
    // brackets, an equals sign, or non-ASCII bytes. Each must read back unchanged.
    for (std::string value : {std::string("a\\b\\nc"), std::string("line\nbreak\r"), std::string(" padded "),
                              std::string("[not a section]"), std::string("k=v"), std::string("\xc3\xa9t\xc3\xa9")})
    {
        ASSERT_TRUE(store.WriteProfileString("s", "v", value));
        EXPECT_EQ(store.GetProfileString("s", "v"), value);
    }
}

TEST(ProfileStore, IntegersAsTheClassLibraryReadsThem)
{
    TemporaryHome home;
    CProfileStore store(home.path + "/p/x.ini");
    struct Case
    {
        const char* stored;
        UINT expected;
    };
    // Leading spaces and one sign are allowed, then digits up to the first other character, so
    // "12abc" gives 12 and "-1" wraps to 0xFFFFFFFF. No digits, empty text or a bare sign give the
    // default 99.
    for (Case c : {Case{"80000", 80000u}, Case{" 42", 42u}, Case{"-1", 0xFFFFFFFFu}, Case{"+7", 7u},
                   Case{"12abc", 12u}, Case{"abc", 99u}, Case{"", 99u}, Case{"-", 99u}})
    {
        store.WriteProfileString("s", "n", c.stored);
        EXPECT_EQ(store.GetProfileInt("s", "n", 99), c.expected) << c.stored;
    }
    // A negative default comes back as its UINT bit pattern.
    EXPECT_EQ(store.GetProfileInt("s", "absent", -5), static_cast<UINT>(-5));
}

TEST(ProfileStore, NamesCompareWithoutCaseAndSectionsReplaceWhole)
{
    TemporaryHome home;
    CProfileStore store(home.path + "/p/x.ini");
    store.WriteProfileString("Settings", "SRate", "44100");
    EXPECT_EQ(store.GetProfileString("settings", "srate"), "44100");
    store.WriteProfileString("settings", "srate", "48000");
    // The second write matches the section and key ignoring case and keeps the first spelling.
    EXPECT_EQ(ReadAll(store.GetPath()), "[Settings]\nSRate=48000\n");

    store.WriteSection("Recent File List", {{"File1", "/a"}, {"File2", "/b"}});
    // WriteSection replaces the whole section, so File2 from the first call is gone. Writing an
    // empty list removes the section header as well.
    store.WriteSection("Recent File List", {{"File1", "/c"}});
    EXPECT_EQ(store.GetProfileString("Recent File List", "File2", "none"), "none");
    store.WriteSection("Recent File List", {});
    EXPECT_EQ(ReadAll(store.GetPath()), "[Settings]\nSRate=48000\n");
}

TEST(ProfileStore, AnUnwritableFolderFailsTheWrite)
{
    TemporaryHome home;
    // A plain file named blocker stands where the folder must go, so the write fails and reads
    // still give the default.
    std::ofstream(home.path + "/blocker") << "a file where the folder should be";
    CProfileStore store(home.path + "/blocker/x.ini");
    EXPECT_FALSE(store.WriteProfileString("s", "v", "1"));
    EXPECT_EQ(store.GetProfileString("s", "v", "default"), "default");
}

TEST(ProfileStore, WithoutRegistryKeyTheApplicationNameIsTheKey)
{
    TemporaryHome home;
    TestApp app;
    // With no SetRegistryKey call the folder takes the application name, tester.
    app.WriteProfileInt("s", "v", 3);
    EXPECT_TRUE(std::filesystem::exists(home.path + "/config/tester/tester.ini"));
}
}
