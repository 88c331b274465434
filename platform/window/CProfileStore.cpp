/*
 * Keeps profile values in an INI file by reading the whole file into a list of sections on every
 * call. Writes change that list and write all of it back through SaveTextFile. Section and entry
 * names are matched with SameName. Values pass through Escape on writing and Unescape on reading.
 * The file on disk is the only state, so two stores on the same path see each other's writes.
 */
#include "platform/window/CProfileStore.h"
#include "platform/SaveFile.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// One bracketed section with its entries in file order. Duplicate names read from the file are
// kept, and lookups take the first.
struct Section
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Names compare without regard to ASCII case, as the registry's do.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII bytes fold case: "Recent File List" matches "recent file list", while bytes
        // of 128 and above must be equal.
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

std::string Escape(const std::string& value)
{
    std::string out;
    for (char c : value)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        // A backslash that ends the value is kept as it stands. An escaped character other than n
        // or r comes out as itself, so a doubled backslash gives one.
        if (value[i] != '\\' || i + 1 == value.size())
        {
            out += value[i];
            continue;
        }
        char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<Section> ReadFile(const std::string& path)
{
    std::vector<Section> sections;
    // A missing or unreadable file reads as no sections. Lines before the first header, and lines
    // without '=', are skipped.
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line))
    {
        if (!line.empty() && line.front() == '[' && line.back() == ']')
        {
            sections.push_back(Section{line.substr(1, line.size() - 2), {}});
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos || sections.empty())
            continue;
        // Only the value is unescaped. The name is everything before the first '=', spaces
        // included.
        sections.back().entries.emplace_back(line.substr(0, equals), Unescape(line.substr(equals + 1)));
    }
    return sections;
}

bool WriteFile(const std::string& path, const std::vector<Section>& sections)
{
    std::ostringstream text;
    for (const Section& section : sections)
    {
        text << '[' << section.name << "]\n";
        for (const auto& [entry, value] : section.entries)
            text << entry << '=' << Escape(value) << '\n';
    }
    return SaveTextFile(path, text.str());
}

Section* FindSection(std::vector<Section>& sections, const std::string& name)
{
    for (Section& section : sections)
        if (SameName(section.name, name))
            return &section;
    return nullptr;
}
}

CProfileStore::CProfileStore(std::string filePath) : path(std::move(filePath)) {}

std::string CProfileStore::PathFor(const std::string& key, const std::string& application)
{
    std::string base;
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME plus /.config is
    // used. For example, HOME=/home/u, key K and application A give /home/u/.config/K/A.ini, and
    // an unset HOME gives /.config/K/A.ini.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        base = config;
    else
    {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/" + key + "/" + application + ".ini";
}

std::string CProfileStore::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) const
{
    std::vector<Section> sections = ReadFile(path);
    if (Section* found = FindSection(sections, section))
        for (const auto& [name, value] : found->entries)
            if (SameName(name, entry))
                return value;
    return defaultValue;
}

UINT CProfileStore::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    // A one-byte NUL default marks an absent entry, telling it apart from any stored text.
    const std::string marker(1, '\0');
    std::string text = GetProfileString(section, entry, marker);
    if (text == marker)
        return static_cast<UINT>(defaultValue);
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return static_cast<UINT>(defaultValue);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return static_cast<UINT>(defaultValue);
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return negative ? 0u - value : value;
}

bool CProfileStore::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value)
{
    std::vector<Section> sections = ReadFile(path);
    Section* found = FindSection(sections, section);
    if (!found)
    {
        sections.push_back(Section{section, {}});
        // A new section is appended at the end of the file.
        found = &sections.back();
    }
    bool replaced = false;
    for (auto& [name, stored] : found->entries)
        if (SameName(name, entry))
        {
            // The first matching entry keeps its stored name spelling and its position; only its
            // value changes.
            stored = value;
            replaced = true;
            break;
        }
    if (!replaced)
        found->entries.emplace_back(entry, value);
    return WriteFile(path, sections);
}

bool CProfileStore::WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    return WriteProfileString(section, entry, std::to_string(value));
}

bool CProfileStore::WriteSection(const std::string& section,
                                 const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<Section> sections = ReadFile(path);
    Section* found = FindSection(sections, section);
    // Removing a section that does not exist leaves the file untouched.
    if (!found && entries.empty())
        return true;
    if (!found)
    {
        sections.push_back(Section{section, {}});
        found = &sections.back();
    }
    found->entries = entries;
    if (entries.empty())
        sections.erase(sections.begin() + (found - sections.data()));
    return WriteFile(path, sections);
}
