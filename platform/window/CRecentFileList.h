#pragma once
#include <string>
#include <vector>

class CProfileStore;

// The recent-file list: newest first, at most size entries, kept in the profile section
// "Recent File List" as "File1" .. "FileN" and written whenever it changes.
class CRecentFileList
{
public:
    CRecentFileList(int size, std::string section = "Recent File List", std::string entryFormat = "File%d");

    void ReadList(const CProfileStore& profile);
    void WriteList(CProfileStore& profile) const;
    // Moves path to the top (adding it, dropping the oldest when full).
    void Add(const std::string& path);
    void Remove(int index);

    int GetSize() const { return size; }
    const std::vector<std::string>& GetFiles() const { return files; }

private:
    int size;
    std::string section;
    std::string entryFormat;
    std::vector<std::string> files;
};
