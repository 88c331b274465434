#include "server/http/CIPSocket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

CIPSocket::CIPSocket()
{
    AddLibraryUser();
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle == INVALID_SOCKET) {
        RemoveLibraryUser();
        throw "INVALID_SOCKET";
    }
    refCount = new int(1);
}

CIPSocket::CIPSocket(SOCKET s) : handle(s), refCount(nullptr)
{
    AddLibraryUser();
    refCount = new int(1);
}

CIPSocket::CIPSocket(const CIPSocket& other) : handle(other.handle), refCount(other.refCount), peer(other.peer)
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

void CIPSocket::SetTimeout(int milliseconds)
{
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int CIPSocket::Fill()
{
    if (ended)
        return timedOut ? kTimedOut : 0;
    if (!input)
        input = std::make_unique<char[]>(kInputSize);
    inputBegin = inputEnd = 0;
    for (;;) {
        const ssize_t n = recv(handle, input.get(), kInputSize, 0);
        if (n > 0) {
            inputEnd = static_cast<int>(n);
            return inputEnd;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            timedOut = true;
            return kTimedOut;
        }
        return n < 0 ? -1 : 0;
    }
}

int CIPSocket::Receive(char* buffer, int size)
{
    int stored = 0;
    while (stored < size) {
        if (inputBegin == inputEnd && Fill() <= 0)
            break;
        const char* from = input.get() + inputBegin;
        const int available = std::min(inputEnd - inputBegin, size - stored);
        const void* feed = std::memchr(from, '\n', static_cast<size_t>(available));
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
    if (!line)
        line = std::make_unique<char[]>(kLineSize + 1);
    int stored = 0;
    for (;;) {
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
        const int available = std::min(inputEnd - inputBegin, kLineSize - stored);
        const void* feed = std::memchr(from, '\n', static_cast<size_t>(available));
        const int take = feed ? static_cast<int>(static_cast<const char*>(feed) - from) + 1 : available;
        std::memcpy(line.get() + stored, from, static_cast<size_t>(take));
        inputBegin += take;
        stored += take;
        consumed += take;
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
    return ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0;
}
