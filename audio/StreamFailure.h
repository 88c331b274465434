#pragma once
#include "platform/HResult.h"

#include <string>

class IAudioEndpoint;

// What the user is told when a stream could not start on endpoint (null: none was selected):
// "Could not start audio device '<name>': <reason>".
std::string DescribeStreamFailure(const IAudioEndpoint* endpoint, HRESULT hr);
