#pragma once

#include <cstdio>
#include <string>

// A scene document read line by line as text: LF or CR LF line ends, the line end not part of the
// line.
class CSceneFile
{
public:
    CSceneFile() = default;
    ~CSceneFile();
    CSceneFile(const CSceneFile&) = delete;
    CSceneFile& operator=(const CSceneFile&) = delete;

    bool Open(const char* path);
    // The next line into line; false at the end of the file.
    bool ReadLine(std::string& line);
    void Close();

private:
    std::FILE* file = nullptr;
};
