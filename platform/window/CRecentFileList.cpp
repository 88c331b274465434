/*
 * Holds the recent-file paths in memory and maps them to numbered profile entries, whose names
 * EntryName builds from entryFormat. ReadList and WriteList are the only points that touch the
 * profile.
 */
#include "platform/window/CRecentFileList.h"

#include "platform/window/CProfileStore.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string EntryName(const std::string& format, int number)
{
    char name[64];
    // The format takes the 1-based number, so "File%d" with 3 gives "File3". Names longer than 63
    // characters are cut.
    std::snprintf(name, sizeof name, format.c_str(), number);
    return name;
}
}

CRecentFileList::CRecentFileList(int listSize, std::string sectionName, std::string format)
    : size(listSize), section(std::move(sectionName)), entryFormat(std::move(format))
{
}

void CRecentFileList::ReadList(const CProfileStore& profile)
{
    files.clear();
    for (int i = 1; i <= size; ++i)
    {
        std::string path = profile.GetProfileString(section, EntryName(entryFormat, i));
        // Empty or missing entries are skipped, so gaps close up.
        if (!path.empty())
            files.push_back(path);
    }
}

void CRecentFileList::WriteList(CProfileStore& profile) const
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < files.size(); ++i)
        entries.emplace_back(EntryName(entryFormat, static_cast<int>(i) + 1), files[i]);
    // Entries are renumbered from 1 and the whole section is replaced. Numbers left over from a
    // longer list vanish, and an empty list removes the section.
    profile.WriteSection(section, entries);
}

void CRecentFileList::Add(const std::string& path)
{
    // Duplicates compare as exact strings.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    if (static_cast<int>(files.size()) > size)
        files.resize(static_cast<size_t>(size));
}

void CRecentFileList::Remove(int index)
{
    // Out-of-range indexes are ignored.
    if (index >= 0 && index < static_cast<int>(files.size()))
        files.erase(files.begin() + index);
}
