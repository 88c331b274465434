/*
 * Checks the helpers that read scene text: how a line is classed (skipped, header, property, key),
 * how a value splits into pieces and converts to numbers or words, and how CSceneFile reads lines
 * from disk. Most tests pair each input with its expected result in a table and loop over it. The
 * CSceneFile tests write a temporary file, then go through Open, ReadLine until it returns false,
 * Failed and Failure, and Close. They also check which paths Open refuses.
 */
#include "scene/CSceneFile.h"
#include "scene/SceneLine.h"
#include "scene/SceneValue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
using Pieces = std::vector<std::string>;

TEST(SceneLine, SkippedLines)
{
    EXPECT_TRUE(IsSkippedLine(""));
    EXPECT_TRUE(IsSkippedLine("# room=1"));
    // Only a '#' in the very first column marks a skipped line; a leading blank or a '#' after a
    // property leaves the line to be read.
    EXPECT_FALSE(IsSkippedLine(" # room=1"));
    EXPECT_FALSE(IsSkippedLine("room=1 # comment"));
}

TEST(SceneLine, HeadersAreExactWholeLines)
{
    // A header is recognised even when its text names no section: a line beginning with '[' is a
    // header, and only the exact, case-sensitive name with nothing after it maps to a section.
    const struct {
        const char* line;
        bool header;
        SceneSection section;
    } cases[] = {
        {"[config]", true, SceneSection::Config},
        {"[listener]", true, SceneSection::Listener},
        {"[source]", true, SceneSection::Source},
        {"[noise]", true, SceneSection::Noise},
        {"[Config]", true, SceneSection::None},
        {"[config] # rooms", true, SceneSection::None},
        {"[config] ", true, SceneSection::None},
        {"[other]", true, SceneSection::None},
        {" [config]", false, SceneSection::None},
        {"room=[config]", false, SceneSection::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHeaderLine(c.line), c.header) << c.line;
        // HeaderSection is only asked about lines that IsHeaderLine accepted.
        if (c.header) {
            EXPECT_EQ(HeaderSection(c.line), c.section) << c.line;
        }
    }
}

TEST(SceneLine, PropertyValueIsTrimmedTextAfterFirstEquals)
{
    // The value is split at the first '=' and trimmed at both ends while inner spacing is kept; an
    // empty key or a missing '=' makes no property.
    const struct {
        const char* line;
        bool property;
        const char* value;
    } cases[] = {
        {"room=6", true, "6"},
        {"room = 6, 5 ,4 \t", true, "6, 5 ,4"},
        {"a=b=c", true, "b=c"},
        {"x=", true, ""},
        {"=6", false, ""},
        {"room 6", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // The sentinel shows whether a call changed the value; for lines that are not properties
        // the value is left unchecked.
        std::string value = "unchanged";
        EXPECT_EQ(PropertyValue(c.line, value), c.property) << c.line;
        if (c.property) {
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

TEST(SceneLine, KeyIsTheStartOfTheRawLine)
{
    EXPECT_TRUE(LineHasKey("room=1", "room"));
    EXPECT_TRUE(LineHasKey("room =1", "room"));
    // LineHasKey is a plain case-sensitive prefix test on the raw line, so a longer key such as
    // "rooms" also matches "room".
    EXPECT_TRUE(LineHasKey("rooms=1", "room"));
    EXPECT_FALSE(LineHasKey(" room=1", "room"));
    EXPECT_FALSE(LineHasKey("ROOM=1", "room"));
    EXPECT_FALSE(LineHasKey("roo", "room"));
}

TEST(SceneValue, ListPiecesSplitAtBlanksAndCommas)
{
    EXPECT_EQ(ListPieces("1, 2,,3  4"), (Pieces{"1", "2", "3", "4"}));
    EXPECT_EQ(ListPieces(" ,,5"), (Pieces{"5"}));
    // A tab is not a separator, so tab-joined numbers stay one piece.
    EXPECT_EQ(ListPieces("1\t2"), (Pieces{"1\t2"}));
    EXPECT_EQ(ListPieces("1,5"), (Pieces{"1", "5"})); // a decimal comma reads as two numbers
    EXPECT_TRUE(ListPieces("").empty());
    EXPECT_TRUE(ListPieces(" , ").empty());
}

TEST(SceneValue, NumbersConvertAsAtofAndAtoi)
{
    const Pieces p{"2.5x", "abc", "1e3", "\t7", "-4.9"};
    // ListNumber reads like atof: the leading number counts, trailing text is ignored, and no
    // number gives 0.0, not the default; the default only applies to an index past the end (5 of 5
    // pieces).
    EXPECT_EQ(ListNumber(p, 0, 9.0), 2.5);
    EXPECT_EQ(ListNumber(p, 1, 9.0), 0.0);
    EXPECT_EQ(ListNumber(p, 2, 9.0), 1000.0);
    EXPECT_EQ(ListNumber(p, 3, 9.0), 7.0);
    EXPECT_EQ(ListNumber(p, 5, 9.0), 9.0);
    // ListInteger reads like atoi, so "1e3" gives 1 and "-4.9" gives -4; TextInteger clamps to the
    // int range instead of overflowing.
    EXPECT_EQ(ListInteger(p, 2, 9), 1);
    EXPECT_EQ(ListInteger(p, 4, 9), -4);
    EXPECT_EQ(ListInteger(p, 5, 9), 9);
    EXPECT_EQ(TextInteger("99999999999"), 2147483647);
    EXPECT_EQ(TextInteger("-99999999999"), -2147483647 - 1);
}

TEST(SceneValue, Words)
{
    EXPECT_EQ(FirstWord("a b.wav c"), "a");
    // FirstWord splits only at blanks, so commas stay in the word; FirstPiece also splits at
    // commas and skips leading separators.
    EXPECT_EQ(FirstWord("x,y.wav z"), "x,y.wav");
    EXPECT_EQ(FirstWord(""), "");
    EXPECT_EQ(FirstPiece("hall.wav,2"), "hall.wav");
    EXPECT_EQ(FirstPiece(", 1.5 x"), "1.5");
    EXPECT_EQ(FirstPiece(""), "");
    // WordExtension returns the text from the last dot on, dot included, or the whole word when
    // there is no dot; a number such as "1.5" reads as having an extension.
    EXPECT_EQ(WordExtension("dir.d/set.HRPCA"), ".HRPCA");
    EXPECT_EQ(WordExtension("sphere"), "sphere");
    EXPECT_EQ(WordExtension("sphere.x"), ".x");
    EXPECT_EQ(WordExtension("1.5"), ".5");
    EXPECT_TRUE(EqualsNoCase("Sphere", "sphere"));
    EXPECT_TRUE(EqualsNoCase(".WAV", ".wav"));
    EXPECT_FALSE(EqualsNoCase("spheres", "sphere"));
}

TEST(CSceneFile, LinesWithLfAndCrLfEnds)
{
    char path[] = "/tmp/scenefileXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Mixes CRLF and LF ends, an empty line and a last line with no end; both ends are stripped
    // and the unterminated last line is still returned.
    const std::string text = "[config]\r\nroom=1\n\n#c\r\nlast";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    CSceneFile file;
    ASSERT_TRUE(file.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (Pieces{"[config]", "room=1", "", "#c", "last"}));
    file.Close();
    std::remove(path);
    // Once the file is removed, Open fails, and it refuses a directory as well.
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Open("/tmp"));
}

// A FIFO opens neither as a scene nor waits for a writer; a line may be as long as the limit, and
// the first longer one ends the reading with the reader's message.
TEST(CSceneFile, OnlyRegularFilesAndBoundedLines)
{
    char dir[] = "/tmp/scenefileXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo.ovn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    CSceneFile file;
    // Open must fail on a FIFO without blocking, or this test would hang waiting for a writer.
    EXPECT_FALSE(file.Open(fifo.c_str()));
    EXPECT_FALSE(file.Open(dir));

    const std::string path = std::string(dir) + "/long.ovn";
    const std::string longest(CSceneFile::kMaxLine, '#');
    // The second line is exactly kMaxLine characters followed by CRLF, so the CR does not count
    // toward the limit; the third has one '#' more and is the first too long.
    std::ofstream(path, std::ios::binary) << "[config]\n" << longest << "\r\n" << longest << "#\nroom=1\n";
    ASSERT_TRUE(file.Open(path.c_str()));
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, longest);
    EXPECT_FALSE(file.Failed());
    // Failed only turns true after the over-long line is reached, and "room=1" after it is never
    // returned.
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_TRUE(file.Failed());
    EXPECT_EQ(file.Failure(), "Line 3 of '" + path + "' is longer than 65536 characters");
    // Once failed, every further ReadLine keeps returning false.
    EXPECT_FALSE(file.ReadLine(line));
    file.Close();
    std::filesystem::remove_all(dir);
}

} // namespace
