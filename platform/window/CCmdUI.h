#pragma once
#include "platform/window/WindowTypes.h"

#include <string>

// One item's state in an update pass: a menu item, a toolbar button or a status-bar pane. The
// update handler sets what it wants; the pass reads the result.
class CCmdUI
{
public:
    explicit CCmdUI(UINT commandId) : id(commandId) {}

    void Enable(bool on = true);
    void SetCheck(int check = 1);
    void SetText(const std::string& newText);

    UINT id;
    bool enabled = true;
    bool enableChanged = false;
    int checked = 0;
    std::string text;
    bool textChanged = false;
};
