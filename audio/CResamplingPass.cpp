#include "audio/CResamplingPass.h"

#include "audio/InterleaveInPlace.h"
#include "audio/StreamLoops.h"

#include <libresample.h>

#include <algorithm>
#include <cstring>
#include <new>

CResamplingPass::CResamplingPass(double f, int deviceFrames) : factor(f)
{
    block = new float[2u * kMaxCallbackFrames]();
    // A step's output, at most the room and the block's frames converted, is joined in place.
    outputCapacity = std::max(deviceFrames, static_cast<int>(kMaxCallbackFrames * factor)) + 2;
    output = new float[2u * static_cast<unsigned>(outputCapacity)]();
    resamplers[0] = resample_open(1, factor, factor);
    resamplers[1] = resample_open(1, factor, factor);
    if (resamplers[0] == nullptr || resamplers[1] == nullptr) {
        this->~CResamplingPass();
        throw std::bad_alloc();
    }
}

CResamplingPass::~CResamplingPass()
{
    for (void*& r : resamplers)
        if (r != nullptr)
            resample_close(r);
    resamplers[0] = resamplers[1] = nullptr;
    delete[] block;
    delete[] output;
    block = output = nullptr;
}

int CResamplingPass::Run(void* view, int freeFrames)
{
    freeFrames = std::clamp(freeFrames, 0, outputCapacity - 2);
    int produced = 0;
    bool capped = true;
    while (capped) {
        const int step = Step(view, freeFrames - produced, output + 2 * produced, capped);
        if (step < 0)
            return -1;
        produced += step;
        // The callback gave less than asked, or the room is full: the pass is over.
        if (lastResult < lastRequest || produced >= freeFrames || (step == 0 && lastRequest == 0))
            break;
    }
    return produced;
}

int CResamplingPass::Step(void* view, int room, float* out, bool& capped)
{
    const int engineFrames = static_cast<int>(room / factor);
    capped = carried + engineFrames > kMaxCallbackFrames;
    const int fill = capped ? kMaxCallbackFrames - carried : engineFrames;
    // More than half a block carried leaves no room: ask for nothing new rather than a negative count.
    lastRequest = std::max(fill - carried, 0);
    lastResult = RenderCallback(view, block + 2 * carried, lastRequest, 2);
    if (lastResult < 0)
        return -1;
    const int total = carried + std::min(lastResult, lastRequest);
    // Never more than the room.
    const int capacity = std::min(static_cast<int>(total * factor), room);

    // Channel halves, second channel first; each converter reads its half.
    DeinterleaveInPlace(block, 2 * total);
    int used = 0;
    int unused = 0;
    int first = resample_process(resamplers[0], factor, block, total, 0, &used, out, capacity);
    first = std::max(first, 0);
    int second = resample_process(resamplers[1], factor, block + total, total, 0, &unused, out + first, capacity);
    second = std::max(second, 0);
    if (second < first)
        std::fill(out + first + second, out + 2 * first, 0.0f);
    InterleaveInPlace(out, 2 * first);

    // Frames the converters did not take open the next step.
    InterleaveInPlace(block, 2 * total);
    carried = used < total ? total - used : 0;
    if (carried > 0)
        std::memmove(block, block + 2 * used, sizeof(float) * 2 * static_cast<unsigned>(carried));
    return first;
}
