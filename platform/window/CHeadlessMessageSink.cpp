/*
 * Writes the message as one newline-terminated line to standard error and chooses the answer from
 * the button type bits alone.
 */
#include "platform/window/CHeadlessMessageSink.h"

#include "platform/window/StandardIds.h"

#include <cstdio>

int CHeadlessMessageSink::Show(const std::string& text, UINT type, const std::string& caption)
{
    std::string line = caption.empty() ? text : caption + ": " + text;
    // An empty caption leaves just the text. A newline is added only when missing, so "Saved\n" is
    // not doubled and an empty message still prints one line.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    switch (type & MB_TYPEMASK)
    {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}
