/*
 * Checks the pure helpers of CWxFileDialogs without a display: a class-library filter string
 * becomes a wx wildcard, and a chosen name gains the default extension.
 */
#include "platform/wx/CWxFileDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

TEST(CWxFileDialogs, FilterBecomesTheWxWildcard)
{
    // The trailing "||" that ends a class-library filter is dropped, and the pairs in between pass
    // through unchanged.
    EXPECT_EQ(CWxFileDialogs::Wildcard("HRIR Files (*.hrir;*.hrpca)|*.hrir;*.hrpca|All Files (*.*)|*.*||"),
              "HRIR Files (*.hrir;*.hrpca)|*.hrir;*.hrpca|All Files (*.*)|*.*");
    EXPECT_EQ(CWxFileDialogs::Wildcard("Audio Files (*.wav)|*.wav||"), "Audio Files (*.wav)|*.wav");
    // An empty filter becomes "*", so the dialog still lists every file.
    EXPECT_EQ(CWxFileDialogs::Wildcard(""), "*");
}

// The default extension joins a name without one: always when saving, when opening only if the
// name as typed does not exist.
TEST(CWxFileDialogs, DefaultExtensionAsTheClassLibraryAddsIt)
{
    // The folder name carries the process id, so concurrent test runs do not share files; only
    // "noext" is created, which makes the open case depend on existence.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("wxfd-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream((folder / "noext").string()) << "x";
    FileDialogRequest save;
    save.open = false;
    save.defaultExtension = ".wav";
    FileDialogRequest open;
    open.defaultExtension = "hrir";

    // ".wav" with a dot and "hrir" without one both give a single dot: "/tmp/take" becomes
    // "/tmp/take.wav", and "set" becomes "set.hrir".
    EXPECT_EQ(CWxFileDialogs::WithDefaultExtension("/tmp/take", save), "/tmp/take.wav");
    EXPECT_EQ(CWxFileDialogs::WithDefaultExtension("/tmp/take.raw", save), "/tmp/take.raw");
    EXPECT_EQ(CWxFileDialogs::WithDefaultExtension((folder / "noext").string(), open), (folder / "noext").string());
    EXPECT_EQ(CWxFileDialogs::WithDefaultExtension((folder / "set").string(), open), (folder / "set.hrir").string());
    FileDialogRequest none;
    // With no default extension, the name is returned as given.
    EXPECT_EQ(CWxFileDialogs::WithDefaultExtension("/tmp/take", none), "/tmp/take");
    std::filesystem::remove_all(folder);
}
