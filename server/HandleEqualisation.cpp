#include "server/HandleEqualisation.h"

#include "engine/CLateReverb.h"
#include "server/CorvantaserverDoc.h"
#include "server/MainWindow.h"
#include "server/ServerIds.h"
#include "server/UploadedResponse.h"

#include <mutex>

int HandleEqualisation(CorvantaserverDoc* doc, const CMapStringToString& parameters, const unsigned char* data,
                       int dataLength)
{
    int result = 1;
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
        if (doc->eqRight != doc->eqLeft)
            oldRight.reset(doc->eqRight);
        oldLeft.reset(doc->eqLeft);
        doc->eqLeft = response.left.release();
        // One channel: both ears share the array.
        doc->eqRight = response.right ? response.right.release() : doc->eqLeft;
        doc->equalisation_ir = request == ResponseRequest::Replace ? response.length : 0;
    }
    ::PostMessage(MainWindow(), WM_REFRESH_ENGINE);
    return result;
}
