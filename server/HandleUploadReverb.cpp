#include "server/HandleUploadReverb.h"

#include "server/CCommandOrder.h"
#include "server/CorvantaserverDoc.h"
#include "server/UploadedResponse.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace {
constexpr int kMaxReverbLength = 65000;
} // namespace

int HandleUploadReverb(CorvantaserverDoc* doc, const CMapStringToString& parameters, const unsigned char* data,
                       int dataLength)
{
    int result = 1;
    // Taken as the request arrives, before its upload is converted.
    const CCommandOrder::Ticket ticket = doc->commandOrder.Take();
    int mixerRate;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        mixerRate = doc->mixer_rate;
    }
    UploadedResponse response;
    const ResponseRequest request =
        ReadUploadedResponse(parameters, data, dataLength, mixerRate, kMaxReverbLength, LLONG_MAX, &result, response);
    if (request == ResponseRequest::Replace && !response.right) {
        response.right.reset(new float[static_cast<std::size_t>(response.length)]);
        std::copy(response.left.get(), response.left.get() + response.length, response.right.get());
    }
    if (request != ResponseRequest::Unreadable) {
        // The old arrays are freed once the lock is left.
        std::unique_ptr<float[]> oldLeft;
        std::unique_ptr<float[]> oldRight;
        std::lock_guard<std::mutex> hold(doc->sourceLock);
        // A request that a later one (or a reset) overtook while it was converted leaves the
        // response as that one made it.
        if (doc->commandOrder.Claim(CCommandOrder::kReverb, ticket)) {
            oldLeft.reset(doc->reverbLeft);
            oldRight.reset(doc->reverbRight);
            doc->reverbLeft = response.left.release();
            doc->reverbRight = response.right.release();
            doc->reverberation_ir = request == ResponseRequest::Replace ? response.length : 0;
            ++doc->reverbVersion;
            if (request == ResponseRequest::Clear)
                doc->reverbPath.clear();
        }
    }
    doc->RequestRefresh();
    return result;
}
