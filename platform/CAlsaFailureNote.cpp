/*
 * Keeps the last noted stream failure under one mutex, so the stream's thread can note while
 * another thread describes.
 */
#include "platform/CAlsaFailureNote.h"

#include <alsa/asoundlib.h>

void CAlsaFailureNote::Clear()
{
    std::lock_guard<std::mutex> hold(lock);
    noted = S_OK;
    what = nullptr;
    error = 0;
}

HRESULT CAlsaFailureNote::Note(HRESULT hr, const char* action, int err)
{
    std::lock_guard<std::mutex> hold(lock);
    noted = hr;
    what = action;
    error = err;
    return hr;
}

std::string CAlsaFailureNote::Describe(HRESULT hr) const
{
    std::lock_guard<std::mutex> hold(lock);
    // Success, or an hr other than the one noted, gives an empty string.
    if (what == nullptr || noted != hr || Succeeded(hr))
        return {};
    return std::string(what) + " failed: " + snd_strerror(error);
}
