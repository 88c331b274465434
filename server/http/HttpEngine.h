#pragma once

#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class CHttpRequest;
class CIPSocket;
class CMapStringToString;
class CPendingReply;
class CUploadCharge;
class CorvantaserverDoc;

// Called once per request on its connection thread, after the whole request has been read. It fills
// in the reply (page, status, or binary data from malloc) and neither writes to nor closes the socket.
using RequestHandler = int (*)(CHttpRequest* request, CorvantaserverDoc* document);

// Bounds that keep clients from holding the server's threads, memory or time.
struct HttpLimits {
    int idleTimeoutMs = 30000;            // nothing received for this long: close, no reply; a reply's reader
                                          // must take half of minBodyRate on average and may fall this long
                                          // behind it (CReaderPace)
    int headTimeoutMs = 10000;            // request line and headers complete this long after accept
    int bodyTimeoutMs = 10000;            // a body may take this long, plus a second per minBodyRate bytes
    int minBodyRate = 1000;               // bytes per second (bodies and replies)
    int bodyLimitMs = 600000;             // a body never takes longer, whatever came before a trickle
    int maxConnections = 64;              // connection threads, started with the listener
    int maxConnectionsPerAddress = 16;    // threads that connections from one client address may hold
    int maxWaiting = 512;                 // accepted connections waiting for a thread; more wait in the backlog
    int maxWaitingPerAddress = 128;       // beyond this, an address's new connections are closed at once
    int maxReplies = 512;                 // replies that readers take slower than they are made, finished by one
                                          // writer thread; beyond these their connection threads finish them
    int maxRepliesPerAddress = 64;        // of those, for the readers at one client address
    long long uploadLimit = 256LL << 20;  // body bytes; more is refused without being stored
    long long uploadMemory = 1LL << 30;   // held by all uploads at once; more is refused (503)
    long long imageMemory = 4LL << 30;    // held by the images of all downloads at once (two of the
                                          // largest); more is refused (503)
    long long formLimit = 1LL << 20;      // bytes of a body that is not multipart (parameters only)
    long long headerLimit = 1LL << 20;    // bytes of request line and headers
    int maxParameters = 1000;             // distinct parameter names of one request
    int stopGraceMs = 2000;               // after a stop, replies still waiting for their reader are cut
    int sendBuffer = 0;                   // kernel send buffer of a connection, in bytes; 0: the system's, which
                                          // grows to megabytes that a reader that never reads then holds
};

// Process-wide registration, written before the listener starts and only read afterwards.
void RegisterHttpPort(int port);
void RegisterHttpAddress(std::uint32_t address); // host byte order; all local addresses by default
void RegisterRequestHandler(RequestHandler handler);
void RegisterHttpDocument(CorvantaserverDoc* document);
void RegisterHttpLimits(const HttpLimits& limits);
int RegisteredHttpPort();
std::uint32_t RegisteredHttpAddress();
RequestHandler RegisteredRequestHandler();
CorvantaserverDoc* RegisteredHttpDocument();
const HttpLimits& RegisteredHttpLimits();

// Returns the path of a request target and adds its query items to parameters, stopping once they
// hold more than maxParameters names.
std::string ParseRequestTarget(std::string target, CMapStringToString* parameters, int maxParameters = INT_MAX);
std::string DecodeBase64(const std::string& text);

enum class HttpReadResult {
    Request,        // complete: run the handler
    NoRequest,      // nothing but a closed or failed connection: close without a reply
    TimedOut,       // the client went quiet: close without a reply
    Incomplete,     // the connection ended before the body was whole: refuse, never handle
    Busy,           // the uploads under way hold all the memory they may: refuse (503)
    TooLarge,          // the body exceeds the upload limit: refuse
    FormTooLarge,      // a body that is not multipart exceeds the form limit: refuse
    HeadersTooLarge,   // the header block exceeds its limit: refuse
    TooManyParameters  // more parameter names than allowed: refuse
};

// Reads one request (request line, headers, body) from the socket into request. The memory its
// upload holds is charged to charge, which the caller keeps until it frees the request's data;
// without one, the charge ends when the reading does.
HttpReadResult ReadHttpRequest(CIPSocket& socket, CHttpRequest& request, CUploadCharge* charge = nullptr);

// The time in the asctime form without its line feed, e.g. "Wed Jan 02 02:03:55 2019".
std::string FormatHttpDate(std::time_t time);
// Status line and headers, up to and including the empty line.
std::string FormatReplyHead(const CHttpRequest& request, std::time_t now);
// The reply of a handled request; its data stays the request's.
std::unique_ptr<CPendingReply> MakeHttpReply(const CHttpRequest& request);
// Sends the rest of a reply, waiting for the socket; false when the peer has gone, when its reader
// falls behind the pace of replies (CReaderPace, over the socket's time-out and the minimum rate)
// or when a stop cuts the replies still being written.
bool FinishHttpReply(const CIPSocket& socket, CPendingReply& reply);
// Writes the whole reply; false as FinishHttpReply.
bool WriteHttpReply(CIPSocket& socket, const CHttpRequest& request);

// Serves one accepted connection, which it owns; a reply that its reader does not take at once
// goes to the connection pool's writer with the connection. Returns 0.
unsigned ConnectionThreadProc(void* socket);
