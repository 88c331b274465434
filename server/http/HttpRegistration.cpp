/*
 * Holds the process-wide HTTP settings in file-scope variables, set by the Register functions and
 * read back by the Registered ones. They take no lock, so they must be written before the listener
 * starts.
 */
#include "server/http/HttpEngine.h"

#include <netinet/in.h>

namespace {
int port = 8080;
// With nothing registered the server listens on port 8080 on all local addresses.
std::uint32_t address = INADDR_ANY;
RequestHandler handler = nullptr;
CorvantaserverDoc* document = nullptr;
HttpLimits limits;
} // namespace

void RegisterHttpPort(int value) { port = value; }
void RegisterHttpAddress(std::uint32_t value) { address = value; }
void RegisterRequestHandler(RequestHandler value) { handler = value; }
void RegisterHttpDocument(CorvantaserverDoc* value) { document = value; }
void RegisterHttpLimits(const HttpLimits& value) { limits = value; }
int RegisteredHttpPort() { return port; }
std::uint32_t RegisteredHttpAddress() { return address; }
RequestHandler RegisteredRequestHandler() { return handler; }
CorvantaserverDoc* RegisteredHttpDocument() { return document; }
// Returns the stored limits themselves, so a later RegisterHttpLimits changes what earlier callers
// read.
const HttpLimits& RegisteredHttpLimits() { return limits; }
