#include "server/http/CReplyWriter.h"

#include "server/http/CConnectionPool.h"
#include "server/http/CIPSocket.h"
#include "server/http/CPendingReply.h"
#include "server/http/HttpEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {
using Clock = CReaderPace::Clock;

// How often a reader's pace is looked at, and the longest a wait lasts before that.
constexpr auto kPaceSlice = std::chrono::milliseconds(250);
// How long a client that is still sending is let see the end of its reply.
constexpr auto kLinger = std::chrono::seconds(2);
// The most pieces of what it sends that are discarded at one turn.
constexpr int kLingerReads = 64;

int MillisecondsUntil(Clock::time_point at, Clock::time_point now)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, kPaceSlice.count()));
}
} // namespace

struct CReplyWriter::Entry {
    Entry(std::unique_ptr<CIPSocket> connection, std::unique_ptr<CPendingReply> pendingReply, Clock::time_point now)
        : socket(std::move(connection)), reply(std::move(pendingReply)), address(socket->peer.sin_addr.s_addr),
          pace(socket->Timeout(), RegisteredHttpLimits().minBodyRate, now), paced(now)
    {
    }

    std::unique_ptr<CIPSocket> socket;
    std::unique_ptr<CPendingReply> reply;
    std::uint32_t address;
    CReaderPace pace;
    Clock::time_point paced;
    Clock::time_point lingerUntil = Clock::time_point::max(); // max: still sending
};

CReplyWriter::CReplyWriter() = default;

CReplyWriter::~CReplyWriter() = default;

bool CReplyWriter::Open(int replies, int repliesPerAddress)
{
    std::lock_guard<std::mutex> guard(lock);
    closing = false;
    maxReplies = std::max(0, replies);
    maxPerAddress = repliesPerAddress > 0 ? repliesPerAddress : maxReplies;
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return false;
    try {
        thread = std::thread([this] { Run(); });
    } catch (...) {
        close(wake);
        wake = -1;
        return false;
    }
    return true;
}

bool CReplyWriter::Reserve(std::uint32_t address)
{
    std::lock_guard<std::mutex> guard(lock);
    if (wake < 0 || closing || pending.load() >= maxReplies)
        return false;
    int& count = perAddress[address];
    if (count >= maxPerAddress) {
        if (count == 0)
            perAddress.erase(address);
        return false;
    }
    ++count;
    ++pending;
    return true;
}

void CReplyWriter::Take(std::unique_ptr<CIPSocket> socket, std::unique_ptr<CPendingReply> reply)
{
    const std::uint32_t address = socket->peer.sin_addr.s_addr;
    {
        std::lock_guard<std::mutex> guard(lock);
        try {
            arrived.emplace_back(std::move(socket), std::move(reply), Clock::now());
        } catch (...) {
            // Out of memory: the reply is dropped with its connection, and its room given back.
            Unreserve(address);
            return;
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
}

void CReplyWriter::Close()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (wake < 0)
            return;
        closing = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    thread.join();
    std::lock_guard<std::mutex> guard(lock);
    close(wake);
    wake = -1;
}

void CReplyWriter::End(Entry& entry, bool reset)
{
    if (reset) {
        // The client sees an error rather than a clean close, and what is still queued is dropped.
        const linger abort{1, 0};
        setsockopt(entry.socket->handle, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    entry.socket.reset();
    entry.reply.reset();
    std::lock_guard<std::mutex> guard(lock);
    Unreserve(entry.address);
}

void CReplyWriter::Unreserve(std::uint32_t address)
{
    auto found = perAddress.find(address);
    if (--found->second == 0)
        perAddress.erase(found);
    --pending;
}

bool CReplyWriter::Serve(Entry& entry, short events, Clock::time_point now)
{
    CIPSocket& socket = *entry.socket;
    if (entry.lingerUntil != Clock::time_point::max()) {
        // Discards what the client still sends until it closes, or for a while; a client that
        // sends without pause gets its turn again after a while, as do the others.
        if (events != 0) {
            char scratch[16384];
            ssize_t n = 0;
            for (int reads = 0; reads < kLingerReads && (n = recv(socket.handle, scratch, sizeof scratch, MSG_DONTWAIT)) > 0;
                 ++reads) {
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                End(entry, false);
                return false;
            }
        }
        if (now >= entry.lingerUntil || now >= CConnectionPool::Instance().CutOff()) {
            End(entry, false);
            return false;
        }
        return true;
    }
    // A reply comes when its socket is full: it is sent to when the socket has room again.
    if (events != 0 && !entry.reply->SendSome(socket)) {
        End(entry, true);
        return false;
    }
    if (entry.reply->Done()) {
        if (!entry.reply->linger && !socket.HasPendingInput()) {
            End(entry, false);
            return false;
        }
        // The reply's bytes are out: what it held goes now, the connection a little later.
        entry.reply.reset();
        shutdown(socket.handle, SHUT_WR);
        entry.lingerUntil = now + kLinger;
        return true;
    }
    if (now >= CConnectionPool::Instance().CutOff()) {
        End(entry, true);
        return false;
    }
    if (now - entry.paced >= kPaceSlice) {
        entry.paced = now;
        if (!entry.pace.Keeps(entry.reply->Taken(socket), now)) {
            End(entry, true);
            return false;
        }
    }
    return true;
}

void CReplyWriter::Run()
{
    std::vector<Entry> entries;
    std::vector<pollfd> polled;
    for (;;) {
        bool ending;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (Entry& entry : arrived)
                entries.push_back(std::move(entry));
            arrived.clear();
            ending = closing;
        }
        if (ending && entries.empty())
            return;

        const auto start = Clock::now();
        int timeout = entries.empty() ? -1 : static_cast<int>(kPaceSlice.count());
        polled.assign(1, pollfd{wake, POLLIN, 0});
        for (const Entry& entry : entries) {
            const bool lingering = entry.lingerUntil != Clock::time_point::max();
            polled.push_back(pollfd{entry.socket->handle, static_cast<short>(lingering ? POLLIN : POLLOUT), 0});
            if (lingering)
                timeout = std::min(timeout, MillisecondsUntil(entry.lingerUntil, start));
        }
        if (ending && !entries.empty())
            timeout = std::min(timeout, MillisecondsUntil(CConnectionPool::Instance().CutOff(), start));
        if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            continue;
        if (polled[0].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t drained = read(wake, &count, sizeof count);
        }

        const auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (Serve(entries[i], polled[i + 1].revents, now)) {
                if (kept != i)
                    entries[kept] = std::move(entries[i]);
                ++kept;
            }
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    }
}
