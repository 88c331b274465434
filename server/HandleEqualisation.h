#pragma once

class CMapStringToString;
class CorvantaserverDoc;

// "/equalisation": the equalisation response from an uploaded WAV image, or, without an upload,
// none. 1, or 0 when a key other than "payload" came or the upload could not be read or is
// longer than the equalisation rings (the response then stays).
int HandleEqualisation(CorvantaserverDoc* doc, const CMapStringToString& parameters, const unsigned char* data,
                       int dataLength);
