#pragma once

#include "server/http/CMapStringToString.h"

#include <string>

// Calls visit(key, value) for every parameter in the map's iteration order (not the order of
// the request), with white space removed at both ends of the key and the value.
template <class Visit>
void ForEachParameter(const CMapStringToString& parameters, Visit visit)
{
    const auto trim = [](std::string& text) {
        const char* const blanks = " \t\n\v\f\r";
        text.erase(0, text.find_first_not_of(blanks));
        text.erase(text.find_last_not_of(blanks) + 1);
    };
    std::string key;
    std::string value;
    for (POSITION at = parameters.GetStartPosition(); at != nullptr;) {
        parameters.GetNextAssoc(at, key, value);
        trim(key);
        trim(value);
        visit(key, value);
    }
}
