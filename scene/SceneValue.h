#pragma once

#include <string>
#include <string_view>
#include <vector>

// The value forms of scene lines, shared by both scene dialects.

// White space (blank, tab, line ends, vertical tab, form feed) removed at both ends.
std::string TrimText(std::string_view text);

// A number list split at blanks and commas; runs of separators count as one, leading ones are
// skipped. A tab is not a separator.
std::vector<std::string> ListPieces(std::string_view value);

// Piece i converted as atof and atoi do (leading white space skipped, conversion stopping at the
// first character that does not fit, no number giving 0); missing when the list is shorter.
double ListNumber(const std::vector<std::string>& pieces, std::size_t i, double missing);
int ListInteger(const std::vector<std::string>& pieces, std::size_t i, int missing);
double TextNumber(const std::string& text);
int TextInteger(const std::string& text);

// The first blank-separated piece of the value, trimmed: the file names of "audio", "hrir" and
// "equalisation".
std::string FirstWord(std::string_view value);

// The first piece split at blanks and commas: the word of "reverb".
std::string FirstPiece(std::string_view value);

// The word from its last '.' on, or the whole word when it has none.
std::string WordExtension(std::string_view word);

bool EqualsNoCase(std::string_view a, std::string_view b);
