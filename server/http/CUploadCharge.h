#pragma once

#include <atomic>

// One request's share of the memory that upload bodies hold in the whole process: a body grows
// only once its share has grown with it, and the share is given back when the charge is released
// or destroyed. The total is what the shares of every request add up to.
class CUploadCharge
{
public:
    CUploadCharge() = default;
    ~CUploadCharge() { Release(); }
    CUploadCharge(const CUploadCharge&) = delete;
    CUploadCharge& operator=(const CUploadCharge&) = delete;

    // Takes bytes more; false, taking nothing, when the total would then pass limit.
    bool Grow(long long bytes, long long limit);
    // Gives bytes back (at most what is held).
    void Shrink(long long bytes);
    void Release() { Shrink(held); }
    long long Held() const { return held; }

    static long long Total() { return total.load(); }

private:
    long long held = 0;
    static std::atomic<long long> total;
};
