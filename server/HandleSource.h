#pragma once

class CMapStringToString;
class CorvantaserverDoc;

// "/source": one source slot's level, position, loop, rewind and uploaded signal. 1, or 0 when a
// key was not recognised, the slot index was missing or above 31, or an upload could not be read
// (the slot's samples then stay as they were); the other keys are still applied.
int HandleSource(const CMapStringToString& parameters, CorvantaserverDoc* doc, const unsigned char* data,
                 int dataLength);
