/*
 * Builds a rotation matrix plus the shift that keeps the centre fixed: (cx, cy) maps to cx*c -
 * cy*s + eDx = cx, and likewise to cy.
 */
#include "platform/window/TurnAbout.h"

#include <cmath>

XFORM TurnAbout(int cx, int cy, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    XFORM turn;
    turn.eM11 = static_cast<float>(c);
    turn.eM12 = static_cast<float>(s);
    turn.eM21 = static_cast<float>(-s);
    turn.eM22 = static_cast<float>(c);
    turn.eDx = static_cast<float>(cx - cx * c + cy * s);
    turn.eDy = static_cast<float>(cy - cy * c - cx * s);
    return turn;
}
