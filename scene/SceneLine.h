#pragma once

#include <string>
#include <string_view>

// The line forms that both scene dialects share: comments, section headers and key=value lines.
enum class SceneSection { None, Config, Listener, Source, Noise };

// Empty lines and lines beginning with '#' are skipped everywhere.
bool IsSkippedLine(std::string_view line);

// A line beginning with '[' is a header: one of the four known ones when it is exactly that text,
// otherwise an unknown one (None), whose lines are skipped until the next known header.
bool IsHeaderLine(std::string_view line);
SceneSection HeaderSection(std::string_view line);

// A property line has '=' at index 1 or more; value is the text after the first '=', trimmed.
// Other lines are skipped without a message.
bool PropertyValue(std::string_view line, std::string& value);

// The raw line begins with the key word itself (letter case counts).
bool LineHasKey(std::string_view line, std::string_view key);
