#pragma once

#include <string>

class CorvantaserverDoc;

// The "/status" report: the server's state, one line per value ("key value\n"), 36 lines.
std::string StatusReport(CorvantaserverDoc& doc);
