#pragma once

#include <chrono>

// One head-tracker sample of the server's log.
struct CTrackerBuffer {
    int azimuth;   // whole degrees
    int elevation; // whole degrees
    std::chrono::system_clock::time_point time; // arrival
};
