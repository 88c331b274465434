#pragma once

#include <string>

class CMapStringToString;
class CorvantaserverDoc;

// "/get": the state of the source slots ("status") and their positions ("location"), of one slot
// ("source_index" 0 to 31) or of every filled one. Always 1.
int HandleGet(const CMapStringToString& parameters, CorvantaserverDoc* doc, std::string* text);
