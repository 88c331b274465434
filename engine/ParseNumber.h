#pragma once

// Numbers of the text formats, read as the C library's atof and atol read them in the "C" locale
// (leading blanks skipped, text after the number ignored, no number gives 0), whatever locale
// the program runs in. The common plain decimal takes a fast correctly rounded path with the same
// result; anything else goes to the C library.
double ParseDouble(const char* text, const char* end);
long ParseLong(const char* text);
