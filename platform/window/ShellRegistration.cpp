/*
 * Builds a shared-mime-info package, a globs2 line and a desktop entry for one document type and
 * writes them under the user's data home. Before linking the extension, it searches globs2, globs
 * and the package XML files in the user and system data dirs for other types that claim the same
 * pattern. If any does, the type is registered without a glob. All of this reading is done with
 * plain string searches.
 */
#include "platform/window/ShellRegistration.h"
#include "platform/SaveFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string DataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; otherwise the result is $HOME/.local/share, or
    // /.local/share when HOME is unset.
    if (data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

std::vector<std::string> DataDirs()
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS gets the standard default list.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::vector<std::string> result;
    std::stringstream stream(list);
    std::string dir;
    while (std::getline(stream, dir, ':'))
        if (!dir.empty() && dir[0] == '/')
            result.push_back(dir);
    return result;
}

std::string ReadText(const fs::path& path)
{
    // A missing or unreadable file yields an empty string, which the parsers treat as having no
    // entries.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The value of attribute name in the element text, or empty.
std::string Attribute(const std::string& element, const std::string& name)
{
    // Example: for the element <glob pattern="*.ovn" and the name pattern, it finds pattern=,
    // reads the quote after it and returns *.ovn up to the matching quote.
    size_t at = element.find(name + "=");
    if (at == std::string::npos || at + name.size() + 1 >= element.size())
        return {};
    char quote = element[at + name.size() + 1];
    if (quote != '"' && quote != '\'')
        return {};
    size_t start = at + name.size() + 2;
    size_t end = element.find(quote, start);
    return end == std::string::npos ? std::string() : element.substr(start, end - start);
}

// Types that a MIME package (XML) links to pattern, pattern compared without regard to case.
void PackageOwners(const std::string& xml, const std::string& pattern, std::vector<std::string>& owners)
{
    size_t at = 0;
    while ((at = xml.find("<mime-type", at)) != std::string::npos)
    {
        size_t close = xml.find('>', at);
        // The body runs from the element's '>' to its closing tag, or to the end of the text when
        // there is no closing tag.
        size_t end = xml.find("</mime-type>", at);
        if (close == std::string::npos)
            return;
        std::string type = Attribute(xml.substr(at, close - at), "type");
        std::string body = xml.substr(close, end == std::string::npos ? std::string::npos : end - close);
        size_t glob = 0;
        while ((glob = body.find("<glob", glob)) != std::string::npos)
        {
            size_t globEnd = body.find('>', glob);
            // Only the lower-cased pattern attribute is compared, so *.OVN in a package matches
            // *.ovn.
            if (Lower(Attribute(body.substr(glob, globEnd - glob), "pattern")) == pattern)
                owners.push_back(type);
            glob = globEnd;
        }
        at = close;
    }
}

// Types linked to pattern by a compiled database (globs2 "weight:type:pattern[:flags]", globs
// "type:pattern").
void GlobOwners(const std::string& text, bool weighted, const std::string& pattern, std::vector<std::string>& owners)
{
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ':'))
            fields.push_back(field);
        // Example: the weighted line "50:application/x-a:*.ovn" gives the type in fields[1] and
        // the pattern in fields[2]; the unweighted line "application/x-a:*.ovn" uses fields[0] and
        // fields[1].
        size_t typeField = weighted ? 1 : 0;
        if (fields.size() > typeField + 1 && Lower(fields[typeField + 1]) == pattern)
            owners.push_back(fields[typeField]);
    }
}

bool OwnedByAnother(const std::string& mimeType, const std::string& pattern)
{
    std::vector<std::string> owners;
    std::vector<std::string> dirs = DataDirs();
    // The user's data home is searched as well; the order does not matter, because any owner
    // counts.
    dirs.insert(dirs.begin(), DataHome());
    for (const std::string& dir : dirs)
    {
        fs::path mime = fs::path(dir) / "mime";
        GlobOwners(ReadText(mime / "globs2"), true, pattern, owners);
        GlobOwners(ReadText(mime / "globs"), false, pattern, owners);
        std::error_code error;
        // A missing packages folder sets error and ends the loop without throwing.
        for (fs::directory_iterator it(mime / "packages", error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".xml")
                PackageOwners(ReadText(it->path()), pattern, owners);
    }
    // Entries for this type itself, such as the ones written at an earlier start, do not count
    // against it.
    return std::any_of(owners.begin(), owners.end(), [&](const std::string& type) { return type != mimeType; });
}

// A desktop-entry Exec argument: quoted, with its reserved characters escaped, then the
// string-value escape of backslashes; '%' doubled.
std::string ExecArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path)
    {
        // Example: /a/$b becomes "/a/\$b" after quoting, then "/a/\\$b" once backslashes are
        // doubled for the string value.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A literal % is doubled so that it is not read as a field code like %f.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// Desktop-entry string values stay on one line.
std::string EntryValue(const std::string& text)
{
    std::string out;
    // Example: a title with a line break becomes one line with \n in it.
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Our type's lines replaced: linked to the pattern or not at all; other lines kept.
bool UpdateGlobs(const fs::path& file, const std::string& mimeType, const std::string& pattern, bool link)
{
    std::string text = ReadText(file);
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
    {
        // A line counts as ours when our type sits between colons, as the type field of globs2
        // does.
        bool ours = line.find(":" + mimeType + ":") != std::string::npos;
        // The header is dropped here and written once at the top, so repeated runs do not repeat
        // it.
        if (!ours && line != "# Glob-weight:MIME-type:pattern[:flags]")
            lines.push_back(line);
    }
    std::string out = "# Glob-weight:MIME-type:pattern[:flags]\n";
    if (link)
        out += "50:" + mimeType + ":" + pattern + "\n";
    for (const std::string& kept : lines)
        out += kept + "\n";
    // An unchanged file is not rewritten.
    if (out == text)
        return true;
    return SaveTextFile(file.string(), out);
}
}

std::string MimeTypeFor(const std::string& fileTypeId)
{
    std::string name = Lower(fileTypeId);
    // Example: "My.Doc" gives "application/x-my-doc".
    std::replace(name.begin(), name.end(), '.', '-');
    return "application/x-" + name;
}

bool RegisterShellFileType(const ShellFileType& type)
{
    std::string mimeType = MimeTypeFor(type.fileTypeId);
    std::string pattern = "*" + type.extension;
    // The pattern is lower-cased only for the ownership comparison; the files receive it as given.
    bool link = !OwnedByAnother(mimeType, Lower(pattern));
    fs::path data = DataHome();

    std::string package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                          "  <mime-type type=\"" + XmlEscape(mimeType) + "\">\n"
                          "    <comment>" + XmlEscape(type.fileTypeName) + "</comment>\n";
    if (link)
        package += "    <glob pattern=\"" + XmlEscape(pattern) + "\"/>\n";
    package += "  </mime-type>\n</mime-info>\n";

    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" + EntryValue(type.title.empty() ? type.program : type.title) + "\n"
                        "Exec=" + ExecArgument(type.executable) + " %f\n"
                        "MimeType=" + mimeType + ";\n"
                        "Terminal=false\n";

    // Each write is attempted even after an earlier one fails, because the call comes before &&
    // ok.
    bool ok = SaveTextFile((data / "mime" / "packages" / (type.program + ".xml")).string(), package);
    ok = UpdateGlobs(data / "mime" / "globs2", mimeType, pattern, link) && ok;
    ok = SaveTextFile((data / "applications" / (type.program + ".desktop")).string(), entry) && ok;
    return ok;
}
