#include "server/HandleEqualisation.h"

#include "engine/CLateReverb.h"
#include "server/CCommandOrder.h"
#include "server/CorvantaserverDoc.h"
#include "server/UploadedResponse.h"

#include <mutex>

int HandleEqualisation(CorvantaserverDoc* doc, const CMapStringToString& parameters, const unsigned char* data,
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
    // The view's equalisation rings hold this many samples: a longer response would read wrapped
    // input, so it is refused.
    constexpr int kLongest = CLateReverb::kServerEqRingSize;
    UploadedResponse response;
    const ResponseRequest request =
        ReadUploadedResponse(parameters, data, dataLength, mixerRate, kLongest, kLongest, &result, response);
    if (request != ResponseRequest::Unreadable) {
        std::unique_ptr<float[]> oldLeft;
        std::unique_ptr<float[]> oldRight;
        std::lock_guard<std::mutex> hold(doc->sourceLock);
        // A request that a later one (or a reset) overtook while it was converted leaves the
        // response as that one made it.
        if (doc->commandOrder.Claim(CCommandOrder::kEqualisation, ticket)) {
            if (doc->eqRight != doc->eqLeft)
                oldRight.reset(doc->eqRight);
            oldLeft.reset(doc->eqLeft);
            doc->eqLeft = response.left.release();
            // One channel: both ears share the array.
            doc->eqRight = response.right ? response.right.release() : doc->eqLeft;
            doc->equalisation_ir = request == ResponseRequest::Replace ? response.length : 0;
        }
    }
    doc->RequestRefresh();
    return result;
}
