#include "scene/CSceneFile.h"

#include <sys/stat.h>

CSceneFile::~CSceneFile()
{
    Close();
}

bool CSceneFile::Open(const char* path)
{
    Close();
    // A folder opens as a file on Linux but is no scene.
    struct stat info {};
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    file = std::fopen(path, "rb");
    return file != nullptr;
}

bool CSceneFile::ReadLine(std::string& line)
{
    line.clear();
    if (file == nullptr)
        return false;
    int c = std::getc(file);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void CSceneFile::Close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}
