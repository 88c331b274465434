/*
 * Stores the state an update handler asks for, and flags enable and text changes.
 */
#include "platform/window/CCmdUI.h"

void CCmdUI::Enable(bool on)
{
    enabled = on;
    enableChanged = true;
}

void CCmdUI::SetCheck(int check)
{
    checked = check;
}

void CCmdUI::SetText(const std::string& newText)
{
    text = newText;
    textChanged = true;
}
