#pragma once

#include <string>

// One numeric parameter of an HTTP command. An empty text gives current and counts nothing;
// otherwise the text is read as atof reads it (a double) and counted in *changes (when changes
// is not null) when it differs from current widened to double, so "0.7" counts even when current
// is 0.7f; the result is then limited to [minimum, maximum]. A text that reads as NaN counts and
// is then taken as 0.
double ParseBoundedNumber(const char* text, int* changes, float minimum, float current, float maximum);

// A parameter read as atof reads it and limited to [minimum, maximum]; NaN reads as 0.
double BoundedNumber(const std::string& text, double minimum, double maximum);
