#pragma once

#include "server/http/CReaderPace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CIPSocket;
class CPendingReply;

// One thread that finishes the replies their readers take slower than the connection threads
// make them, and lets refused clients see the end of their reply: a reader that never reads, or
// that reads a large download slowly, then holds a socket and the reply's memory (charged to its
// budget) but no connection thread. Each reader must keep the pace of replies (CReaderPace); a
// stop cuts what is still being written once its grace has passed (CConnectionPool::CutOff).
// The replies it takes are bounded, in all and for each client address.
class CReplyWriter
{
public:
    CReplyWriter();
    ~CReplyWriter();
    CReplyWriter(const CReplyWriter&) = delete;
    CReplyWriter& operator=(const CReplyWriter&) = delete;

    // Starts the thread; false when it could not be started (Reserve then always fails).
    bool Open(int maxReplies, int maxRepliesPerAddress);
    // Room for one more reply to the address, held until that reply has ended; false when full.
    bool Reserve(std::uint32_t address);
    // Takes over a reply for which room was reserved, and its connection.
    void Take(std::unique_ptr<CIPSocket> socket, std::unique_ptr<CPendingReply> reply);
    // Waits until every reply taken has ended or been cut, then ends the thread. No Take after it.
    void Close();
    // Replies reserved or taken and not yet ended.
    int Pending() const { return pending.load(); }

private:
    struct Entry;

    void Run();
    // Sends, checks the pace, lingers; false once the entry has ended.
    bool Serve(Entry& entry, short events, CReaderPace::Clock::time_point now);
    void End(Entry& entry, bool reset);
    // Gives back the room of a reply to the address; under the lock.
    void Unreserve(std::uint32_t address);

    std::mutex lock;
    std::vector<Entry> arrived;
    std::unordered_map<std::uint32_t, int> perAddress;
    bool closing = false;
    int maxReplies = 0;
    int maxPerAddress = 0;
    std::atomic<int> pending{0};
    int wake = -1; // an eventfd: replies arrived, or Close
    std::thread thread;
};
