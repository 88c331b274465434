/*
 * Translates key codes in both directions. Letters and digits pass as their upper-case ASCII, and
 * the function keys map as a run from F1. The rest go through one table of wx codes paired with
 * virtual keys, where 0 marks keys that have no virtual key.
 */
#include "platform/wx/WxKeys.h"

#include "platform/window/VirtualKeys.h"

#include <wx/defs.h>

#include <array>
#include <utility>

namespace
{
// The main keys come before the keypad keys, so the reverse lookup takes the first match;
// VK_RETURN therefore gives WXK_RETURN, not WXK_NUMPAD_ENTER.
constexpr std::array<std::pair<int, unsigned>, 34> keyTable{{
    {WXK_BACK, VK_BACK},
    {WXK_TAB, VK_TAB},
    {WXK_RETURN, VK_RETURN},
    {WXK_ESCAPE, VK_ESCAPE},
    {WXK_SPACE, VK_SPACE},
    {WXK_PAGEUP, VK_PRIOR},
    {WXK_PAGEDOWN, VK_NEXT},
    {WXK_END, VK_END},
    {WXK_HOME, VK_HOME},
    {WXK_LEFT, VK_LEFT},
    {WXK_UP, VK_UP},
    {WXK_RIGHT, VK_RIGHT},
    {WXK_DOWN, VK_DOWN},
    {WXK_INSERT, VK_INSERT},
    {WXK_DELETE, VK_DELETE},
    {WXK_SHIFT, VK_SHIFT},
    {WXK_CONTROL, VK_CONTROL},
    {WXK_ALT, VK_MENU},
    // The keypad's navigation keys are the same keys to the programs.
    {WXK_NUMPAD_ENTER, VK_RETURN},
    {WXK_NUMPAD_SPACE, VK_SPACE},
    {WXK_NUMPAD_TAB, VK_TAB},
    {WXK_NUMPAD_PAGEUP, VK_PRIOR},
    {WXK_NUMPAD_PAGEDOWN, VK_NEXT},
    {WXK_NUMPAD_END, VK_END},
    {WXK_NUMPAD_HOME, VK_HOME},
    {WXK_NUMPAD_LEFT, VK_LEFT},
    {WXK_NUMPAD_UP, VK_UP},
    {WXK_NUMPAD_RIGHT, VK_RIGHT},
    {WXK_NUMPAD_DOWN, VK_DOWN},
    {WXK_NUMPAD_INSERT, VK_INSERT},
    {WXK_NUMPAD_DELETE, VK_DELETE},
    {WXK_NUMPAD_BEGIN, 0},
    {WXK_NUMPAD_EQUAL, 0},
    {WXK_NUMPAD_F1, VK_F1},
}};
constexpr int functionKeys = 24;
}

unsigned VirtualKeyFromWx(int code)
{
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return static_cast<unsigned>(code);
    // Lower-case codes fold to upper case, so 'q' gives 'Q'.
    if (code >= 'a' && code <= 'z')
        return static_cast<unsigned>(code - 'a' + 'A');
    // The 24 function keys run on from F1, so WXK_F1 + 4 gives VK_F1 + 4.
    if (code >= WXK_F1 && code < WXK_F1 + functionKeys)
        return VK_F1 + static_cast<unsigned>(code - WXK_F1);
    for (const auto& [wxCode, key] : keyTable)
        if (wxCode == code)
            return key;
    return 0;
}

int WxKeyFromVirtualKey(unsigned key)
{
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return static_cast<int>(key);
    if (key >= VK_F1 && key < VK_F1 + functionKeys)
        return WXK_F1 + static_cast<int>(key - VK_F1);
    for (const auto& [wxCode, virtualKey] : keyTable)
        if (virtualKey == key && virtualKey != 0)
            return wxCode;
    return 0;
}
