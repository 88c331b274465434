/*
 * Scans the arguments after the program name, setting headless and taking the first non-option
 * argument as the file to open.
 */
#include "platform/window/CCommandLineInfo.h"

#include <string_view>

void CCommandLineInfo::ParseCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string_view argument = argv[i];
        if (argument == "--headless")
        {
            headless = true;
            continue;
        }
        if (argument.empty() || argument.front() == '-')
            continue;
        // Later file arguments are ignored once the command is FileOpen.
        if (m_nShellCommand == FileNew)
        {
            m_nShellCommand = FileOpen;
            m_strFileName = argument;
        }
    }
}
