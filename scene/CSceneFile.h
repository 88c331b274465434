#pragma once

#include <cstdio>
#include <string>

// A scene document read line by line as text: LF or CR LF line ends, the line end not part of the
// line. Only a regular file opens as a scene, and a line may be at most kMaxLine characters long:
// a device such as /dev/zero, or a file of one endless line, would otherwise grow a line without
// bound.
class CSceneFile
{
public:
    static constexpr std::size_t kMaxLine = 65536;

    CSceneFile() = default;
    ~CSceneFile();
    CSceneFile(const CSceneFile&) = delete;
    CSceneFile& operator=(const CSceneFile&) = delete;

    bool Open(const char* path);
    // The next line into line; false at the end of the file, or at a line that is too long
    // (Failed() then tells).
    bool ReadLine(std::string& line);
    bool Failed() const { return tooLong; }
    // The reader's message for a read that failed.
    std::string Failure() const;
    void Close();

private:
    std::FILE* file = nullptr;
    std::string path;
    int lineNumber = 0;
    bool tooLong = false;
};
