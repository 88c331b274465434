#pragma once

#include <string>
#include <string_view>

// Text as it may stand in an HTML page: the five characters with a meaning there become
// entities. The server allows any origin, so nothing a client sent is echoed raw.
std::string HtmlEscape(std::string_view text);
