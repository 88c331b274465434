#pragma once

#include <netinet/in.h>

#include <chrono>
#include <climits>
#include <memory>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;

// A reference-counted IPv4 TCP socket. Copies share the handle; the last one closes it. Every live
// object or copy counts as one user of the socket library.
//
// Received bytes go through one input buffer per object, from which both the line reader and the
// chunk reader take theirs: a reader never consumes a byte past the line feed that ends its line,
// so the body of a request starts exactly after its header block.
class CIPSocket
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kLineSize = 16384;

    SOCKET handle;
    int* refCount;
    sockaddr_in peer{};
    // When the object was made: for an accepted connection, when it was accepted.
    Clock::time_point created;

    CIPSocket();
    explicit CIPSocket(SOCKET s);
    CIPSocket(const CIPSocket& other);
    CIPSocket& operator=(const CIPSocket&) = delete;
    virtual ~CIPSocket();

    // Stores bytes until a line feed has been stored or size bytes are; returns the count, 0 when
    // the peer has closed or the receive failed before anything came.
    int Receive(char* buffer, int size);
    // One line of at most kLineSize bytes with its line end, zero-terminated; valid until the next
    // call. Empty when the peer closed first; on a time-out, what came before it.
    const char* ReceiveLine();
    // Length of the last line, which may hold zero bytes of its own.
    int LineLength() const { return lineLength; }

    // Receives and sends give up after this long without progress (0: wait for ever).
    void SetTimeout(int milliseconds) { timeoutMs = milliseconds; }
    int Timeout() const { return timeoutMs; }
    // Receives also give up at the deadline, which moves one second later for every bytesPerSecond
    // bytes received from now on (0: it stays where it is), but never past ceiling.
    void SetDeadline(Clock::time_point deadline, int bytesPerSecond = 0,
                     Clock::time_point ceiling = Clock::time_point::max());
    // A receive ran into a time-out or the deadline; from then on the connection reads as closed.
    bool TimedOut() const { return timedOut; }
    // Bytes handed to the readers so far.
    long long Consumed() const { return consumed; }
    // The readers take no byte beyond the first bytes more, as if the stream ended there (a
    // line that it cuts is kept); a negative count lifts the limit.
    void LimitInput(long long bytes) { inputLimit = bytes < 0 ? LLONG_MAX : consumed + bytes; }
    // The readers have taken every byte that the limit allows.
    bool AtInputLimit() const { return consumed >= inputLimit; }
    // Bytes are buffered or waiting in the socket that no reader has taken.
    bool HasPendingInput();

    // Users of the socket library in this process, and how often it has been started.
    static int LibraryUsers();
    static int LibraryStartups();

private:
    static constexpr int kInputSize = 65536;

    static constexpr int kTimedOut = -2;

    // Refills the empty input buffer: bytes received, 0 at the end of the stream, -1 on an error,
    // kTimedOut when nothing came within the time-out or before the deadline.
    int Fill();
    // How long a receive may wait now, in milliseconds: -1 for ever, 0 not at all.
    int WaitLimit() const;
    // Of the buffered bytes, those the input limit lets a reader take now.
    int Takeable() const;

    std::unique_ptr<char[]> input;
    int inputBegin = 0;
    int inputEnd = 0;
    std::unique_ptr<char[]> line;
    int lineLength = 0;
    bool ended = false;
    bool timedOut = false;
    long long consumed = 0;
    long long inputLimit = LLONG_MAX;
    long long received = 0;
    int timeoutMs = 0;
    Clock::time_point deadline = Clock::time_point::max();
    long long deadlineMark = 0; // bytes received when the deadline was set
    int deadlineRate = 0;
    Clock::time_point deadlineCeiling = Clock::time_point::max();
};
