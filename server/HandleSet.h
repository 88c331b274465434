#pragma once

class CMapStringToString;
class CorvantaserverDoc;

// "/set": room, reflections, band gains, wall-filter length, listener, render mode, render
// errors, reverberation time, head tracking and capture, taken in the parameter map's order.
// 1, or 0 when a key was not recognised (the others are still applied).
int HandleSet(const CMapStringToString& parameters, CorvantaserverDoc* doc);
