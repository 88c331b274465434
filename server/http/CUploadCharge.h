#pragma once

#include <atomic>

// One request's share of a process-wide memory budget: that of the upload bodies, or that of
// the download images. The memory grows only once the share has grown with it, and the share is
// given back when the charge is released or destroyed. A budget's total is what the shares
// charged to it add up to.
class CUploadCharge
{
public:
    enum class Pool { Uploads, Images };

    explicit CUploadCharge(Pool pool = Pool::Uploads) : total(Counter(pool)) {}
    ~CUploadCharge() { Release(); }
    CUploadCharge(const CUploadCharge&) = delete;
    CUploadCharge& operator=(const CUploadCharge&) = delete;

    // Takes bytes more; false, taking nothing, when the total would then pass limit.
    bool Grow(long long bytes, long long limit);
    // Gives bytes back (at most what is held).
    void Shrink(long long bytes);
    void Release() { Shrink(held); }
    long long Held() const { return held; }

    static long long Total(Pool pool = Pool::Uploads) { return Counter(pool).load(); }

private:
    static std::atomic<long long>& Counter(Pool pool);

    std::atomic<long long>& total;
    long long held = 0;
};
