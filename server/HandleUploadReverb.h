#pragma once

class CMapStringToString;
class CorvantaserverDoc;

// "/uploadreverb": the late-reverberation response from an uploaded WAV image (at most 65000
// samples at the mixer rate), or, without an upload, back to the room model's. 1, or 0 when a key
// other than "payload" came or the upload could not be read (the response then stays).
int HandleUploadReverb(CorvantaserverDoc* doc, const CMapStringToString& parameters, const unsigned char* data,
                       int dataLength);
