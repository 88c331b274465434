#pragma once

#include "audio/CAudioBuffer.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

// The captured output of a program: rendered stereo frames in the order they came, packed into
// buffers of kBufferFrames frames, and bounded: beyond its limit (what one WAV file of the
// program holds) nothing more is taken, and what came before is kept.
//
// What runs where:
//   - Append runs on the render thread and never allocates or frees: it fills the last buffer
//     and then takes the next one from a pool of zeroed buffers that a thread of the list's own
//     keeps filled ahead of it (woken by Append when the pool runs low). The pool and the list
//     together never hold more buffers than the limit needs.
//   - lock guards the list, the pool and the counts. Members marked (locked) are called with it
//     held; Append holds it for one block's copy, the refill thread for a splice, Reader for
//     taking hold of one buffer, Clear for a splice: no one holds it for longer.
//   - The buffers are shared: a Reader copies a buffer without the lock and holds it meanwhile,
//     so that one that Clear empties away lives on until the copy is done. A full buffer no
//     longer changes, and Append writes the last one only past the frames a reader reads of it.
//   - Capture stops when Append returns false: at the limit, or when no buffer was ready (the
//     refill thread could not keep up or memory ran out). Stopped() then says why until Clear.
class CCaptureList
{
public:
    using Buffers = std::list<std::shared_ptr<CAudioBuffer>>;
    enum class Stop { None, Full, NoMemory };

    static constexpr int kBufferFrames = 16384;
    static constexpr int kPoolBuffers = 16;

    mutable std::mutex lock;

    // Fills the pool before it returns.
    explicit CCaptureList(long long maxFrames);
    ~CCaptureList();
    CCaptureList(const CCaptureList&) = delete;
    CCaptureList& operator=(const CCaptureList&) = delete;

    // (locked) Render thread: appends frames interleaved stereo frames. False when capture must
    // stop: the limit was reached (what fitted of the block was kept), or not buffers enough
    // were ready for the block (none of it was kept).
    bool Append(const float* block, int frames);
    // (locked) Frames held.
    long long Frames() const { return frames; }
    // (locked) Why Append last refused, or None.
    Stop Stopped() const { return stopped; }
    // (locked) Buffers ready for Append.
    int Pooled() const { return static_cast<int>(pool.size()); }
    // (locked) Empties the list; its buffers go to retired, for the caller to free once the lock
    // is released.
    void Clear(Buffers& retired);
    // (locked) The frames the list may hold; lowering it below Frames() keeps what is held.
    void SetLimit(long long maxFrames);
    long long Limit() const { return limit; }
    // (locked) The buffers, in order: each holds count floats (2 per frame); the last may grow.
    const Buffers& Held() const { return buffers; }
    // (locked) Called on the refill thread, without the lock, once for each stop of capture.
    void OnStopped(std::function<void(Stop)> report) { onStopped = std::move(report); }
    // (locked) For tests: readers made from now on call it before each copy, on their thread,
    // without the lock.
    void OnReaderCopy(std::function<void()> hook) { readerCopy = std::move(hook); }

    // Reads the frames that the list held when the reader was made, in order, while the render
    // thread goes on appending. Made and used without the lock, which it takes only to take
    // hold of the next buffer; the copies run without it.
    class Reader
    {
    public:
        explicit Reader(const CCaptureList& list);
        long long Frames() const { return total; }
        // Copies the next count frames (at most those left) to out as interleaved floats; false
        // when the list was emptied since the reader was made.
        bool Read(void* out, long long count);

    private:
        const CCaptureList& list;
        unsigned generation;
        long long total;
        long long done = 0;
        Buffers::const_iterator next;              // the buffer after held, valid while generation is
        std::shared_ptr<const CAudioBuffer> held;  // the buffer that frame done is in
        std::function<void()> copyHook;
    };

private:
    void Refill();
    void RefillThread();
    void Wake();
    long long BuffersAllowed() const;

    Buffers buffers;
    Buffers pool;
    long long frames = 0;
    long long limit;
    unsigned generation = 0; // counts the emptyings, so that a reader knows its place is gone
    Stop stopped = Stop::None;
    bool stopReported = true;
    std::function<void(Stop)> onStopped;
    std::function<void()> readerCopy;

    bool stopping = false;   // under lock: the refill thread ends
    bool wakeAsked = false;  // under lock: a wake is pending, so Append does not repeat it
    std::counting_semaphore<> wake{0};
    std::thread refiller;
};
