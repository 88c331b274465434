#pragma once
#include "platform/HResult.h"

#include <mutex>
#include <string>

// The last failure of an endpoint's ALSA stream in ALSA's own words: what was being done and
// ALSA's error. The stream's thread notes it as it fails; the message that tells the user is
// made from it once the stream has ended. Noting neither formats nor allocates.
class CAlsaFailureNote
{
public:
    void Clear();
    // Notes that action failed with ALSA error err (a negative errno), reported as hr; returns hr.
    // action is a literal: it is kept, not copied.
    HRESULT Note(HRESULT hr, const char* action, int err);
    // "<action> failed: <ALSA's text>" when the failure last noted was reported as hr, else empty.
    std::string Describe(HRESULT hr) const;

private:
    mutable std::mutex lock;
    HRESULT noted = S_OK;
    const char* what = nullptr;
    int error = 0;
};
