/*
 * Wraps a TCP socket handle with copy counting, a read buffer and deadline-aware reads. Copies
 * share the handle and one counter, and the last copy closes the handle; each object also adds to
 * a process-wide user count. Fill refills the buffer with a non-blocking recv and polls only when
 * nothing is there, using WaitLimit for the timeout. Receive and ReceiveLine copy from that buffer
 * up to a newline and never past inputLimit, as counted by consumed.
 */
#include "server/http/CIPSocket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace {
// The socket library needs no start-up on this system; the count of its users is still kept so
// that the first and last user are known.
std::mutex libraryLock;
int libraryUsers = 0;
int libraryStartups = 0;

void AddLibraryUser()
{
    std::lock_guard<std::mutex> guard(libraryLock);
    // libraryStartups counts each time the user count rises from zero, so starting again after
    // every socket is gone counts once more.
    if (libraryUsers == 0)
        ++libraryStartups;
    ++libraryUsers;
}

void RemoveLibraryUser()
{
    std::lock_guard<std::mutex> guard(libraryLock);
    --libraryUsers;
}
} // namespace

CIPSocket::CIPSocket() : created(Clock::now())
{
    AddLibraryUser();
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle == INVALID_SOCKET) {
        RemoveLibraryUser();
        // The user added above is removed first, because no destructor runs for an object whose
        // constructor throws.
        throw "INVALID_SOCKET";
    }
    refCount = new int(1);
}

CIPSocket::CIPSocket(SOCKET s) : handle(s), refCount(nullptr), created(Clock::now())
{
    AddLibraryUser();
    refCount = new int(1);
}

CIPSocket::CIPSocket(const CIPSocket& other)
    : handle(other.handle), refCount(other.refCount), peer(other.peer), created(other.created)
{
    ++*refCount;
    AddLibraryUser();
}

CIPSocket::~CIPSocket()
{
    if (--*refCount == 0) {
        close(handle);
        delete refCount;
    }
    RemoveLibraryUser();
}

int CIPSocket::LibraryUsers()
{
    std::lock_guard<std::mutex> guard(libraryLock);
    return libraryUsers;
}

int CIPSocket::LibraryStartups()
{
    std::lock_guard<std::mutex> guard(libraryLock);
    return libraryStartups;
}

void CIPSocket::SetDeadline(Clock::time_point at, int bytesPerSecond, Clock::time_point ceiling)
{
    // The deadline never starts later than the ceiling, and bytes received are credited only from
    // this point on.
    deadline = std::min(at, ceiling);
    deadlineMark = received;
    deadlineRate = bytesPerSecond;
    deadlineCeiling = ceiling;
}

int CIPSocket::WaitLimit() const
{
    long long limit = timeoutMs > 0 ? timeoutMs : -1;
    if (deadline != Clock::time_point::max()) {
        Clock::time_point at = deadline;
        if (deadlineRate > 0) {
            // The credit of the bytes received, up to the ceiling (and without overflowing).
            const long long credit = (received - deadlineMark) * 1000 / deadlineRate;
            const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(deadlineCeiling - at).count();
            at += std::chrono::milliseconds(std::min<long long>(credit, room));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
        // Rounded up, so that a wait never ends just before the deadline and then finds it not passed.
        const long long rest = left < 0 ? 0 : left + 1;
        // Without a positive timeoutMs, the deadline alone sets the wait; with both, the sooner
        // one wins. The result is capped to INT_MAX below for poll.
        limit = limit < 0 ? rest : std::min(limit, rest);
    }
    return static_cast<int>(std::min<long long>(limit, INT_MAX));
}

int CIPSocket::Fill()
{
    // Once ended, later calls give the same answer without touching the socket; an error reports
    // -1 once and 0 after that.
    if (ended)
        return timedOut ? kTimedOut : 0;
    if (!input)
        input.reset(new char[kInputSize]); // not cleared: only received bytes are ever read
    inputBegin = inputEnd = 0;
    for (;;) {
        // Mostly the bytes are there already: try first, wait only when they are not.
        const ssize_t n = recv(handle, input.get(), kInputSize, MSG_DONTWAIT);
        if (n > 0) {
            inputEnd = static_cast<int>(n);
            received += n;
            return inputEnd;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{handle, POLLIN, 0};
            const int limit = WaitLimit();
            // A limit of 0 times out without polling; -1 lets poll wait with no limit.
            const int polled = limit == 0 ? 0 : poll(&ready, 1, limit);
            if (polled > 0 || (polled < 0 && errno == EINTR))
                continue;
            ended = true;
            if (polled < 0)
                return -1;
            timedOut = true;
            return kTimedOut;
        }
        ended = true;
        // recv returning 0 means the peer closed its side.
        return n < 0 ? -1 : 0;
    }
}

int CIPSocket::Takeable() const
{
    // Example: 100 bytes buffered but only 40 left before inputLimit give 40.
    return static_cast<int>(std::min<long long>(inputEnd - inputBegin, inputLimit - consumed));
}

int CIPSocket::Receive(char* buffer, int size)
{
    int stored = 0;
    while (stored < size && !AtInputLimit()) {
        if (inputBegin == inputEnd && Fill() <= 0)
            break;
        const char* from = input.get() + inputBegin;
        const int available = std::min(Takeable(), size - stored);
        const void* feed = std::memchr(from, '\n', static_cast<size_t>(available));
        // Stops just after a newline, so the next call starts at the following line.
        const int take = feed ? static_cast<int>(static_cast<const char*>(feed) - from) + 1 : available;
        std::memcpy(buffer + stored, from, static_cast<size_t>(take));
        inputBegin += take;
        stored += take;
        consumed += take;
        if (feed)
            break;
    }
    return stored;
}

const char* CIPSocket::ReceiveLine()
{
    // One byte more than kLineSize, for the terminator written at the end.
    if (!line)
        line.reset(new char[kLineSize + 1]);
    int stored = 0;
    while (!AtInputLimit()) {
        if (inputBegin == inputEnd) {
            const int filled = Fill();
            if (filled <= 0) {
                // A closed stream drops the unfinished line; a time-out keeps what came.
                if (filled != kTimedOut)
                    stored = 0;
                break;
            }
        }
        const char* from = input.get() + inputBegin;
        const int available = std::min(Takeable(), kLineSize - stored);
        const void* feed = std::memchr(from, '\n', static_cast<size_t>(available));
        const int take = feed ? static_cast<int>(static_cast<const char*>(feed) - from) + 1 : available;
        std::memcpy(line.get() + stored, from, static_cast<size_t>(take));
        inputBegin += take;
        stored += take;
        consumed += take;
        // A line longer than kLineSize comes back in pieces of kLineSize bytes, and only the last
        // piece ends with the newline.
        if (feed || stored == kLineSize)
            break;
    }
    line[stored] = '\0';
    lineLength = stored;
    return line.get();
}

bool CIPSocket::HasPendingInput()
{
    if (inputBegin != inputEnd)
        return true;
    int waiting = 0;
    // Otherwise asks the kernel how many bytes wait unread; a failing ioctl counts as none.
    return ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0;
}
