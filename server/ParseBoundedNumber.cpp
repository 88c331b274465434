/*
 * Reads numeric command parameters with ParseDouble over the whole C string and clamps them to a
 * range, mapping NaN to 0 before clamping.
 */
#include "server/ParseBoundedNumber.h"

#include "engine/ParseNumber.h"

#include <cmath>
#include <cstring>

namespace {
double ReadNumber(const char* text)
{
    return ParseDouble(text, text + std::strlen(text));
}

double Limit(double value, double minimum, double maximum)
{
    // NaN fails both comparisons below, so without this it would be returned unclamped.
    if (std::isnan(value))
        value = 0.0;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}
} // namespace

double ParseBoundedNumber(const char* text, int* changes, float minimum, float current, float maximum)
{
    // An empty text returns current as it stands, without clamping it.
    if (text[0] == '\0')
        return current;
    const double value = ReadNumber(text);
    // The negated equality also counts NaN as a change, since NaN compares unequal to everything.
    if (changes != nullptr && !(value == static_cast<double>(current)))
        *changes += 1;
    return Limit(value, minimum, maximum);
}

double BoundedNumber(const std::string& text, double minimum, double maximum)
{
    return Limit(ReadNumber(text.c_str()), minimum, maximum);
}
