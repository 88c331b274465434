#pragma once

#include "audio/CAudioBuffer.h"

#include <atomic>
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
//     held; Append holds it for one block's copy, the refill thread for a splice, Clear for a
//     splice, a Reader while it is made and when it ends: no one holds it for longer.
//   - A Reader copies without the lock. It finds the buffers by their place in a table that
//     Append fills as they come in (before the frames in them count); full buffers no longer
//     change, and Append writes the last one only past the frames a reader reads of it. While
//     readers of a take remain, Clear leaves its buffers with the list (unread) rather than to
//     its caller, and the last of those readers frees them.
//   - Capture stops when Append returns false: at the limit, or when no buffer was ready (the
//     refill thread could not keep up or memory ran out). Stopped() then says why until Clear.
class CCaptureList
{
public:
    using Buffers = std::list<std::unique_ptr<CAudioBuffer>>;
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
    // is released, or stay with the list while readers of them remain.
    void Clear(Buffers& retired);
    // (locked) Buffers that Clear left with the list for their readers.
    int Unread() const { return static_cast<int>(unread.size()); }
    // (locked) The frames the list may hold, at most those it was made for; lowering it below
    // Frames() keeps what is held.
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
    // thread goes on appending. Made and used without the lock; it takes it only when it is
    // made and when it ends.
    class Reader
    {
    public:
        explicit Reader(const CCaptureList& list);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        long long Frames() const { return total; }
        // Copies the next count frames (at most those left) to out as interleaved floats; false
        // when the list was emptied since the reader was made.
        bool Read(void* out, long long count);

    private:
        const CCaptureList& list;
        unsigned generation;
        long long total;
        long long done = 0;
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
    const long long places; // entries of place: the buffers that the first limit needs
    long long limit;
    // Entry i: buffer i of the list, written by Append as it comes in; read by readers without
    // the lock, for buffers that a later take may have replaced since (generation tells).
    std::unique_ptr<std::atomic<const CAudioBuffer*>[]> place;
    // Counts the emptyings, so that a reader knows its take is gone; written under lock.
    std::atomic<unsigned> generation{0};
    mutable int readers = 0;    // under lock: readers of the take held
    mutable int oldReaders = 0; // under lock: readers of takes in unread
    mutable Buffers unread;     // under lock: taken away by Clear from readers still reading
    Stop stopped = Stop::None;
    bool stopReported = true;
    std::function<void(Stop)> onStopped;
    std::function<void()> readerCopy;

    bool stopping = false;   // under lock: the refill thread ends
    bool wakeAsked = false;  // under lock: a wake is pending, so Append does not repeat it
    std::counting_semaphore<> wake{0};
    std::thread refiller;
};
