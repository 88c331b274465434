#pragma once

class CWnd;

// A main window's placement kept in the application's settings, section "position", from one
// run to the next.

// Puts the window where it was at the last close; one maximised then (or never closed) is left
// to the framework.
void RestoreFramePlacement(CWnd& frame);
// Saves the placement at close. A minimised window keeps the one saved at an earlier close; a
// maximised one opens at the framework's placement next time.
void SaveFramePlacement(const CWnd& frame);
