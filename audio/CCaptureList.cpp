#include "audio/CCaptureList.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

CCaptureList::CCaptureList(long long maxFrames) : limit(std::max(0LL, maxFrames))
{
    Refill();
    refiller = std::thread([this] { RefillThread(); });
}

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
    return (limit + kBufferFrames - 1) / kBufferFrames;
}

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
    const long long room = (buffers.empty() ? 0 : kBufferFrames - buffers.back()->count / 2) +
        static_cast<long long>(pool.size()) * kBufferFrames;
    if (room < left) {
        stopped = Stop::NoMemory;
        left = 0;
    }
    while (left > 0) {
        if (buffers.empty() || buffers.back()->count == 2 * kBufferFrames)
            buffers.splice(buffers.end(), pool, pool.begin());
        CAudioBuffer& tail = *buffers.back();
        const int n = static_cast<int>(std::min<long long>(left, kBufferFrames - tail.count / 2));
        std::memcpy(tail.data + tail.count, block, sizeof(float) * 2 * static_cast<std::size_t>(n));
        tail.count += 2 * n;
        frames += n;
        block += 2 * n;
        left -= n;
    }
    if (stopped == Stop::None && frames >= limit)
        stopped = Stop::Full;
    if (stopped != Stop::None)
        stopReported = false;
    if (stopped != Stop::None || static_cast<int>(pool.size()) <= kPoolBuffers / 2)
        Wake();
    return stopped == Stop::None;
}

void CCaptureList::Clear(Buffers& retired)
{
    retired.splice(retired.end(), buffers);
    frames = 0;
    ++generation;
    stopped = Stop::None;
    stopReported = true;
    // The pool may have been held back by the limit.
    Wake();
}

void CCaptureList::SetLimit(long long maxFrames)
{
    limit = std::max(0LL, maxFrames);
    Wake();
}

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
                fresh.push_back(std::make_shared<CAudioBuffer>(2 * kBufferFrames));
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
            if (!fresh.empty() || taken < wanted)
                return;
        }
    }
}

void CCaptureList::RefillThread()
{
    for (;;) {
        wake.acquire();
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

CCaptureList::Reader::Reader(const CCaptureList& captured) : list(captured)
{
    std::lock_guard<std::mutex> hold(list.lock);
    generation = list.generation;
    total = list.frames;
    next = list.buffers.cbegin();
    copyHook = list.readerCopy;
}

bool CCaptureList::Reader::Read(void* out, long long count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    count = std::min(count, total - done);
    while (count > 0) {
        // Every buffer but the last is full: frame done is at this place of its buffer.
        const long long offset = done % kBufferFrames;
        if (offset == 0) {
            std::lock_guard<std::mutex> hold(list.lock);
            // Emptied: next may point into buffers that the list no longer holds.
            if (generation != list.generation)
                return false;
            held = *next;
            ++next;
        }
        const long long n = std::min(count, kBufferFrames - offset);
        const std::size_t size = sizeof(float) * 2 * static_cast<std::size_t>(n);
        if (copyHook)
            copyHook();
        std::memcpy(bytes, held->data + 2 * offset, size);
        bytes += size;
        done += n;
        count -= n;
    }
    return true;
}
