/*
 * Keeps the bounded capture list. The render thread's Append copies blocks into pooled buffers and
 * publishes each new buffer in the place table. A refill thread, woken through a semaphore,
 * allocates zeroed buffers outside the lock and reports stops. Clear bumps a generation counter so
 * that readers of a cleared take can tell, and it parks that take's buffers until the last of
 * those readers ends.
 */
#include "audio/CCaptureList.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {
// Ceiling division: for example, 16385 frames need 2 buffers.
long long BuffersFor(long long frames)
{
    return (frames + CCaptureList::kBufferFrames - 1) / CCaptureList::kBufferFrames;
}
} // namespace

// places is fixed from the first limit and never grows; the pool is filled before the refill
// thread starts, so the first Append finds buffers.
CCaptureList::CCaptureList(long long maxFrames)
    : places(BuffersFor(std::max(0LL, maxFrames))), limit(std::max(0LL, maxFrames)),
      place(new std::atomic<const CAudioBuffer*>[static_cast<std::size_t>(places)]())
{
    Refill();
    refiller = std::thread([this] { RefillThread(); });
}

// stopping is set under the lock before the release, so the woken thread sees it and returns
// before join.
CCaptureList::~CCaptureList()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.release();
    refiller.join();
}

long long CCaptureList::BuffersAllowed() const
{
    return BuffersFor(limit);
}

// The refill thread clears wakeAsked when it wakes; until then, repeated calls release the
// semaphore once.
void CCaptureList::Wake()
{
    if (!wakeAsked) {
        wakeAsked = true;
        wake.release();
    }
}

bool CCaptureList::Append(const float* block, int count)
{
    if (stopped != Stop::None)
        return false;
    // A block is kept whole, or at the limit as far as it reaches: never with a gap.
    long long left = std::clamp<long long>(limit - frames, 0, std::max(count, 0));
    // Room is the last buffer's free frames plus the whole pool. For example, a last buffer
    // holding 16000 frames and 2 pooled buffers give 384 + 32768 = 33152.
    const long long room = (buffers.empty() ? 0 : kBufferFrames - buffers.back()->count / 2) +
        static_cast<long long>(pool.size()) * kBufferFrames;
    // Short of memory, the block is dropped entirely, never partly kept.
    if (room < left) {
        stopped = Stop::NoMemory;
        left = 0;
    }
    while (left > 0) {
        // A full or missing last buffer takes the pool's first, and its place is published before
        // frames grows.
        if (buffers.empty() || buffers.back()->count == 2 * kBufferFrames) {
            buffers.splice(buffers.end(), pool, pool.begin());
            place[buffers.size() - 1].store(buffers.back().get(), std::memory_order_release);
        }
        CAudioBuffer& tail = *buffers.back();
        // n is capped by the tail's free frames, so one block may span two buffers.
        const int n = static_cast<int>(std::min<long long>(left, kBufferFrames - tail.count / 2));
        std::memcpy(tail.data + tail.count, block, sizeof(float) * 2 * static_cast<std::size_t>(n));
        tail.count += 2 * n;
        frames += n;
        block += 2 * n;
        left -= n;
    }
    if (stopped == Stop::None && frames >= limit)
        stopped = Stop::Full;
    // Each stop rearms the report, so the refill thread reports it once.
    if (stopped != Stop::None)
        stopReported = false;
    // Wakes on a stop, for its report, or once the pool is down to half, 8 of 16.
    if (stopped != Stop::None || static_cast<int>(pool.size()) <= kPoolBuffers / 2)
        Wake();
    return stopped == Stop::None;
}

void CCaptureList::Clear(Buffers& retired)
{
    // Readers of this take become old readers, and their buffers wait in unread; successive clears
    // accumulate there until every old reader ends.
    if (readers > 0) {
        unread.splice(unread.end(), buffers);
        oldReaders += readers;
        readers = 0;
    } else {
        retired.splice(retired.end(), buffers);
    }
    frames = 0;
    // Readers compare this after loading a place, so a change makes their Read return false.
    generation.store(generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    stopped = Stop::None;
    // A stop that was cleared before the refill thread saw it goes unreported.
    stopReported = true;
    // The pool may have been held back by the limit.
    Wake();
}

void CCaptureList::SetLimit(long long maxFrames)
{
    // No more buffers than the table has places for.
    limit = std::clamp(maxFrames, 0LL, places * kBufferFrames);
    Wake();
}

// Works in rounds: it measures room under the lock, allocates without it, then takes under the
// lock only what room still allows. Room is the smaller of the pool's free slots and the buffers
// the limit allows beyond those held; a limit needing 5 buffers with 2 listed and 1 pooled gives
// min(15, 2) = 2.
void CCaptureList::Refill()
{
    for (;;) {
        const auto room = [&] {
            const long long held = static_cast<long long>(buffers.size() + pool.size());
            return std::min<long long>(kPoolBuffers - static_cast<long long>(pool.size()), BuffersAllowed() - held);
        };
        long long wanted;
        {
            std::lock_guard<std::mutex> hold(lock);
            wanted = room();
        }
        if (wanted <= 0)
            return;
        Buffers fresh;
        try {
            while (static_cast<long long>(fresh.size()) < wanted)
                fresh.push_back(std::make_unique<CAudioBuffer>(2 * kBufferFrames));
        } catch (const std::bad_alloc&) {
            // What could be had goes into the pool; with none, Append stops capture.
        }
        if (fresh.empty())
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Cleared or limited meanwhile: take only what still has room.
            const long long taken = std::clamp<long long>(room(), 0, static_cast<long long>(fresh.size()));
            pool.splice(pool.end(), fresh, fresh.begin(), std::next(fresh.begin(), static_cast<std::ptrdiff_t>(taken)));
            // The round ends when it built fewer than wanted or could not place all of them;
            // leftover fresh buffers are freed after the guard releases the lock, since fresh was
            // declared first. Otherwise room is measured again.
            if (!fresh.empty() || taken < wanted)
                return;
        }
    }
}

void CCaptureList::RefillThread()
{
    for (;;) {
        wake.acquire();
        // The callback is copied under the lock and called after it is released, so a report may
        // take the lock itself.
        std::function<void(Stop)> report;
        Stop reason = Stop::None;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping)
                return;
            wakeAsked = false;
            if (stopped != Stop::None && !stopReported) {
                stopReported = true;
                report = onStopped;
                reason = stopped;
            }
        }
        if (report)
            report(reason);
        Refill();
    }
}

// Snapshots the take's generation and frame count: the reader reads only those frames and counts
// as one of the take's readers.
CCaptureList::Reader::Reader(const CCaptureList& captured) : list(captured)
{
    std::lock_guard<std::mutex> hold(list.lock);
    generation = list.generation.load(std::memory_order_relaxed);
    total = list.frames;
    copyHook = list.readerCopy;
    ++list.readers;
}

CCaptureList::Reader::~Reader()
{
    // When the take has been cleared, the last old reader moves unread here, and it is freed after
    // the lock is released.
    Buffers freed; // once the lock is released
    std::lock_guard<std::mutex> hold(list.lock);
    if (generation == list.generation.load(std::memory_order_relaxed))
        --list.readers;
    else if (--list.oldReaders == 0)
        freed.splice(freed.end(), list.unread);
}

bool CCaptureList::Reader::Read(void* out, long long count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    // A zero or negative count copies nothing and returns true.
    count = std::min(count, total - done);
    while (count > 0) {
        // Every buffer but the last is full: frame done is at this place.
        const long long offset = done % kBufferFrames;
        // Frame done lies in buffer done / kBufferFrames; frame 20000, for example, is buffer 1 at
        // offset 3616.
        const CAudioBuffer* buffer = list.place[done / kBufferFrames].load(std::memory_order_acquire);
        // Emptied since: the place may hold a buffer of a later take. Those of this take stay
        // while the reader lives.
        if (list.generation.load(std::memory_order_acquire) != generation)
            return false;
        // A copy stops at the buffer's end, so a range that crosses buffers takes one pass for
        // each.
        const long long n = std::min(count, kBufferFrames - offset);
        const std::size_t size = sizeof(float) * 2 * static_cast<std::size_t>(n);
        if (copyHook)
            copyHook();
        std::memcpy(bytes, buffer->data + 2 * offset, size);
        bytes += size;
        done += n;
        count -= n;
    }
    return true;
}
