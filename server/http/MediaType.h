#pragma once

#include <optional>
#include <string>
#include <string_view>

// Media type values as HTTP and MIME write them: a type and subtype, compared without regard to
// case, then parameters after ';', each a name (compared without regard to case) and a value that
// is a token or a quoted string.

// The type and subtype alone, without parameters or the white space around them.
std::string_view MediaTypeEssence(std::string_view value);
// Whether value names the media type essence (written in lower case).
bool IsMediaType(std::string_view value, std::string_view essence);
// The value of a parameter, unquoted; none when absent.
std::optional<std::string> MediaTypeParameter(std::string_view value, std::string_view name);
// Whether an upload part of this type is taken as the request's binary data: the names a WAV file
// goes by, and untyped bytes.
bool IsUploadType(std::string_view value);
