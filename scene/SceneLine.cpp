/*
 * Classifies raw scene lines for the scene readers: skipped lines, headers mapped to a section by
 * their exact text, and key=value lines whose value is trimmed. CServerSceneReader::Read tests
 * them in that order, so a '#' line is never taken as a header.
 */
#include "scene/SceneLine.h"

#include "scene/SceneValue.h"

bool IsSkippedLine(std::string_view line)
{
    return line.empty() || line.front() == '#';
}

bool IsHeaderLine(std::string_view line)
{
    return !line.empty() && line.front() == '[';
}

SceneSection HeaderSection(std::string_view line)
{
    if (line == "[config]")
        return SceneSection::Config;
    if (line == "[listener]")
        return SceneSection::Listener;
    if (line == "[source]")
        return SceneSection::Source;
    if (line == "[noise]")
        return SceneSection::Noise;
    return SceneSection::None;
}

bool PropertyValue(std::string_view line, std::string& value)
{
    const std::size_t equals = line.find('=');
    // equals == 0 refuses a line such as "=5" that has no key, while "room=" gives an empty value
    // and true.
    if (equals == std::string_view::npos || equals == 0)
        return false;
    value = TrimText(line.substr(equals + 1));
    return true;
}

bool LineHasKey(std::string_view line, std::string_view key)
{
    // A prefix test, so "roomy=1" also has the key "room"; a key longer than the line never
    // matches.
    return line.substr(0, key.size()) == key;
}
