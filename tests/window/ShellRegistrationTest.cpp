/*
 * Tests desktop registration of a document file type: RegisterShellFileType writes a desktop
 * entry, a MIME package and a globs2 list under the user data directory, with XDG_DATA_DIRS
 * pointed at an empty system directory inside the temporary home. The first type to claim an
 * extension gets its glob, while a later type, or one whose extension is already owned in a system
 * globs2 or another package, gets a MIME type with no glob. Registering again changes nothing, and
 * package XML is checked by parsing it with python3 rather than by comparing text.
 */
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/ShellRegistration.h"
#include "WindowTestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
// python3's XML parser: the glob patterns the package links to its type.
std::string PythonGlobs(const std::string& package)
{
    // Prints the mime-type's type attribute and a Python list of its glob patterns, so a type
    // without a glob prints [].
    std::string command = "python3 -c \"import sys, xml.etree.ElementTree as E; "
                          "ns='{http://www.freedesktop.org/standards/shared-mime-info}'; "
                          "t=E.parse(sys.argv[1]).getroot().find(ns+'mime-type'); "
                          "print(t.get('type'), [g.get('pattern') for g in t.findall(ns+'glob')])\" " +
                          package;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    // A failed popen gives an empty string, which no expectation matches.
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        pclose(pipe);
    return out;
}

class ShellRegistrationTest : public testing::Test
{
protected:
    ShellRegistrationTest()
    {
        system = home.path + "/system";
        std::filesystem::create_directories(system);
        // The last argument 1 overwrites any value already set, so only the test's system
        // directory is searched.
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        // Registration output is expected under this directory.
        data = home.path + "/data";
    }
    // Unsetting keeps the test system directory out of later tests.
    ~ShellRegistrationTest() override { unsetenv("XDG_DATA_DIRS"); }

    static ShellFileType Desktop()
    {
        return ShellFileType{"orvanta", "/opt/orvanta/bin/orvanta", "orvanta", ".ovn", "orvanta.Document",
                             "orvanta.Document"};
    }
    static ShellFileType Server()
    {
        // Uses the same extension as Desktop, so the two compete for *.ovn.
        return ShellFileType{"orvantaserver", "/opt/orvanta/bin/orvantaserver", "OrvantaServer", ".ovn",
                             "OrvantaServer.Document", "OrvantaServer.Document"};
    }

    TemporaryHome home;
    std::string system;
    std::string data;
};

TEST_F(ShellRegistrationTest, FirstTypeOwnsTheExtensionTheSecondDoesNot)
{
    ASSERT_TRUE(RegisterShellFileType(Desktop()));
    // Exec quotes the executable and passes the file as %f.
    EXPECT_EQ(ReadAll(data + "/applications/orvanta.desktop"),
              "[Desktop Entry]\nType=Application\nName=orvanta\nExec=\"/opt/orvanta/bin/orvanta\" %f\n"
              "MimeType=application/x-orvanta-document;\nTerminal=false\n");
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/orvanta.xml"), "application/x-orvanta-document ['*.ovn']\n");
    // globs2 gets its header and one line at weight 50.
    EXPECT_EQ(ReadAll(data + "/mime/globs2"),
              "# Glob-weight:MIME-type:pattern[:flags]\n50:application/x-orvanta-document:*.ovn\n");

    ASSERT_TRUE(RegisterShellFileType(Server()));
    // The second type gets an empty glob list and globs2 is unchanged, though its desktop entry
    // still names its own MIME type.
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/orvantaserver.xml"), "application/x-orvantaserver-document []\n");
    EXPECT_NE(ReadAll(data + "/applications/orvantaserver.desktop")
                  .find("MimeType=application/x-orvantaserver-document;\n"),
              std::string::npos);
    EXPECT_EQ(ReadAll(data + "/mime/globs2"),
              "# Glob-weight:MIME-type:pattern[:flags]\n50:application/x-orvanta-document:*.ovn\n");

    // Every start registers again; the owner keeps the extension, nothing doubles.
    ASSERT_TRUE(RegisterShellFileType(Desktop()));
    ASSERT_TRUE(RegisterShellFileType(Server()));
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/orvanta.xml"), "application/x-orvanta-document ['*.ovn']\n");
    EXPECT_EQ(ReadAll(data + "/mime/globs2"),
              "# Glob-weight:MIME-type:pattern[:flags]\n50:application/x-orvanta-document:*.ovn\n");
}

TEST_F(ShellRegistrationTest, AnExtensionOwnedInASystemDatabaseOrPackageStaysWithItsOwner)
{
    std::filesystem::create_directories(system + "/mime");
    // The uppercase *.OVN in the system globs2 still takes the extension, so the match ignores
    // case.
    std::ofstream(system + "/mime/globs2") << "# Glob-weight:MIME-type:pattern[:flags]\n50:text/x-other:*.OVN\n";
    ASSERT_TRUE(RegisterShellFileType(Desktop()));
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/orvanta.xml"), "application/x-orvanta-document []\n");

    std::filesystem::remove(system + "/mime/globs2");
    std::filesystem::create_directories(data + "/mime/packages");
    std::ofstream(data + "/mime/packages/other.xml")
        << "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type='application/x-other'><glob pattern='*.ovn'/></mime-type>\n</mime-info>\n";
    ASSERT_TRUE(RegisterShellFileType(Desktop()));
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/orvanta.xml"), "application/x-orvanta-document []\n");
    // Ownership by another package in the user data directory also blocks the glob, and globs2
    // keeps only its header.
    EXPECT_EQ(ReadAll(data + "/mime/globs2"), "# Glob-weight:MIME-type:pattern[:flags]\n");
}

TEST_F(ShellRegistrationTest, ExecQuotesThePathAndOtherGlobLinesStay)
{
    std::filesystem::create_directories(data + "/mime");
    std::ofstream(data + "/mime/globs2") << "50:text/x-kept:*.kept\n";
    ShellFileType type = Desktop();
    // A space, a dollar, a double quote and a percent in the path exercise Exec escaping.
    type.executable = "/opt/my apps/or$va\"n%ta";
    ASSERT_TRUE(RegisterShellFileType(type));
    // Decoded from the C++ literal, the expected text has two backslashes before the dollar and
    // before the quote, and %% for the percent, while the space needs only the outer quotes.
    EXPECT_NE(ReadAll(data + "/applications/orvanta.desktop").find("Exec=\"/opt/my apps/or\\\\$va\\\\\"n%%ta\" %f\n"),
              std::string::npos);
    // A foreign line survives, placed after the header and the new line.
    EXPECT_EQ(ReadAll(data + "/mime/globs2"), "# Glob-weight:MIME-type:pattern[:flags]\n"
                                              "50:application/x-orvanta-document:*.ovn\n50:text/x-kept:*.kept\n");
}

TEST_F(ShellRegistrationTest, TheApplicationRegistersItsDocumentString)
{
    TestApp app;
    app.AddDocTemplate(CSingleDocTemplate::Create<TestDoc, TestFrame, TestView>(128));
    // The application registers from its document template, and the files take the running
    // program's file name.
    ASSERT_TRUE(app.RegisterShellFileTypes(true));
    // The program name is read through /proc/self/exe, the same name the registration uses for its
    // files.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string entry = ReadAll(data + "/applications/" + program + ".desktop");
    EXPECT_NE(entry.find("Name=tester\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=application/x-tester-document;\n"), std::string::npos);
    EXPECT_EQ(PythonGlobs(data + "/mime/packages/" + program + ".xml"), "application/x-tester-document ['*.tst']\n");
    // The MIME type comes from the document id lowercased before its dot, so
    // OrvantaServer.Document gives application/x-orvantaserver-document.
    EXPECT_EQ(MimeTypeFor("OrvantaServer.Document"), "application/x-orvantaserver-document");
}
}
