#pragma once

#include "platform/window/CCanvas.h"

// A world transform turning by angle radians about (cx, cy) on a y-down screen: angle 0 keeps
// up the screen, positive angles turn clockwise.
XFORM TurnAbout(int cx, int cy, double angle);
