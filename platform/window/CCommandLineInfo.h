#pragma once
#include <string>

// The parsed command line: the first argument that is not an option names a file to open; with
// none, the program starts with a new document. "--headless" is the layer's own option (start
// without a display) and is not a file.
class CCommandLineInfo
{
public:
    enum ShellCommand
    {
        FileNew,
        FileOpen
    };

    void ParseCommandLine(int argc, char** argv);

    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;
    bool headless = false;
};
