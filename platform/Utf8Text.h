#pragma once
#include <string>
#include <string_view>

// Text in the programs is UTF-8, whatever the locale (the programs set only LC_NUMERIC).

// UTF-8 to wide text; a malformed byte becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
// Wide text to UTF-8; a value that is no Unicode scalar value (a lone surrogate, beyond U+10FFFF)
// becomes '?' and clears *exact when given.
std::string WideToUtf8(std::wstring_view text, bool* exact = nullptr);

// Whether two UTF-8 texts are equal, or text begins with prefix, without regard to case: letters
// compare by their simple Unicode case folding (Ü = ü, Σ = σ = ς), not only ASCII ones. Malformed
// bytes compare as themselves.
bool EqualsNoCaseUtf8(std::string_view a, std::string_view b);
bool StartsWithNoCaseUtf8(std::string_view text, std::string_view prefix);
