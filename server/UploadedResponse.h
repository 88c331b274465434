#pragma once

#include <memory>

class CMapStringToString;

// An impulse response uploaded to "/uploadreverb" or "/equalisation", read and brought to the
// mixer rate before the document's lock is taken.
struct UploadedResponse {
    std::unique_ptr<float[]> left;
    std::unique_ptr<float[]> right; // null for one channel
    int length = 0;                 // samples per channel at the mixer rate
};

// What the request's parameters asked for.
enum class ResponseRequest {
    Clear,     // no upload: the response goes
    Replace,   // a readable upload: it becomes the response
    Unreadable // an upload that cannot be read (or is too long): the response stays
};

// Walks the parameters ("payload" the only key; any other makes *result 0) and reads the upload.
// Each channel is converted to mixerRate by a resampler of its own into (int)(frames x mixerRate
// / rate) samples, keeping at most maxLength of them; an upload whose converted length would pass
// refuseAbove is unreadable.
ResponseRequest ReadUploadedResponse(const CMapStringToString& parameters, const unsigned char* data, int dataLength,
                                     int mixerRate, int maxLength, long long refuseAbove, int* result,
                                     UploadedResponse& response);
