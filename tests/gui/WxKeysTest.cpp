/*
 * Checks that wx key codes and virtual-key codes translate both ways. Key-down codes become
 * virtual keys: numpad variants give the same key as the main ones, lower-case letters fold to
 * upper case, and keys without a virtual key give 0. Virtual keys from accelerators go back to the
 * main wx codes.
 */
#include "platform/window/VirtualKeys.h"
#include "platform/wx/WxKeys.h"

#include <gtest/gtest.h>

#include <wx/defs.h>

// One pair of codes; each test reads it in its own direction.
struct KeyCase
{
    int wx;
    unsigned virtualKey;
};

// The keys the programs use: navigation keys turn the listener, arrows change levels, Space
// plays, and the accelerators' letters, Insert, Delete, Backspace and F6.
TEST(WxKeys, KeyDownCodesBecomeVirtualKeys)
{
    const KeyCase cases[] = {
        {WXK_PAGEUP, VK_PRIOR},       {WXK_PAGEDOWN, VK_NEXT},   {WXK_NUMPAD_PAGEUP, VK_PRIOR},
        {WXK_UP, VK_UP},              {WXK_DOWN, VK_DOWN},       {WXK_NUMPAD_DOWN, VK_DOWN},
        {WXK_SPACE, VK_SPACE},        {'A', 'A'},                {'z', 'Z'},
        {'7', '7'},                   {WXK_INSERT, VK_INSERT},   {WXK_DELETE, VK_DELETE},
        {WXK_BACK, VK_BACK},          {WXK_F6, VK_F6},           {WXK_F1, VK_F1},
        {WXK_RETURN, VK_RETURN},      {WXK_ESCAPE, VK_ESCAPE},   {WXK_CONTROL, VK_CONTROL},
        {WXK_NUMPAD_BEGIN, 0},        {WXK_MENU, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(VirtualKeyFromWx(c.wx), c.virtualKey) << "wx key " << c.wx;
}

TEST(WxKeys, AcceleratorKeysGoBackToTheMainKeys)
{
    // Page Up goes back to the main WXK_PAGEUP, not the numpad code; a virtual key outside the
    // table, 0x07, gives 0.
    const KeyCase cases[] = {
        {'N', 'N'},          {'S', 'S'},         {WXK_BACK, VK_BACK}, {WXK_DELETE, VK_DELETE},
        {WXK_INSERT, VK_INSERT}, {WXK_F6, VK_F6}, {WXK_PAGEUP, VK_PRIOR}, {0, 0x07},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(WxKeyFromVirtualKey(c.virtualKey), c.wx) << "virtual key " << c.virtualKey;
}
