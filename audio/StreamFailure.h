#pragma once
#include "platform/HResult.h"

#include <string>

class IAudioEndpoint;

// What the user is told when a stream could not start on endpoint (null: none was selected),
// "Could not start audio device '<name>': <reason>", or lost it while playing (E_DEVICE_LOST),
// "Lost audio device '<name>' while playing: <reason>". The reason is the device's own where it
// gave one.
std::string DescribeStreamFailure(const IAudioEndpoint* endpoint, HRESULT hr);
