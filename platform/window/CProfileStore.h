#pragma once
#include <string>
#include <utility>
#include <vector>

using UINT = unsigned int;

// Profile settings in an INI file, in place of the registry: sections and value names as the
// programs give them. Every read reads the file, every write rewrites it at once (write to a
// temporary file, then rename), creating its folder first. Values keep their exact bytes: '\',
// line feed and carriage return are escaped.
class CProfileStore
{
public:
    explicit CProfileStore(std::string path);

    // ${XDG_CONFIG_HOME:-$HOME/.config}/<key>/<application>.ini
    static std::string PathFor(const std::string& key, const std::string& application);

    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = "") const;
    // A stored decimal integer (leading blanks and a sign allowed, read up to the first
    // non-digit); the default when absent or without digits. Negative values come back as their
    // unsigned 32-bit form, as the class library's does.
    UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    // Replaces the whole section (an empty list removes it).
    bool WriteSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries);

    const std::string& GetPath() const { return path; }

private:
    std::string path;
};
