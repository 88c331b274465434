/*
 * Reads a regular file one character at a time into lines, counting them for the failure message.
 * Once a line is too long, the reader stays failed and returns no more lines until the next Open.
 */
#include "scene/CSceneFile.h"

#include "platform/OpenRegularFile.h"

CSceneFile::~CSceneFile()
{
    Close();
}

bool CSceneFile::Open(const char* name)
{
    Close();
    // The path and counters are set even when the open fails; ReadLine then returns false while
    // Failed stays false.
    file = OpenRegularFileStream(name);
    path = name;
    lineNumber = 0;
    tooLong = false;
    return file != nullptr;
}

bool CSceneFile::ReadLine(std::string& line)
{
    line.clear();
    if (file == nullptr || tooLong)
        return false;
    int c = std::getc(file);
    if (c == EOF)
        return false;
    ++lineNumber;
    // lineNumber counts only lines that have a first character, so the message names the line that
    // was too long.
    while (c != EOF && c != '\n') {
        // One more than the limit: a CR of a CR LF end may still follow the last character.
        if (line.size() > kMaxLine) {
            tooLong = true;
            line.clear();
            return false;
        }
        line.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // For example, a line of exactly kMaxLine characters ended by CR LF reaches kMaxLine + 1 in
    // the loop, then passes once the CR is removed.
    if (line.size() > kMaxLine) {
        tooLong = true;
        line.clear();
        return false;
    }
    return true;
}

std::string CSceneFile::Failure() const
{
    return "Line " + std::to_string(lineNumber) + " of '" + path + "' is longer than " + std::to_string(kMaxLine) +
        " characters";
}

void CSceneFile::Close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}
