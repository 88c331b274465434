#include "server/HandleUploadReverb.h"

#include "server/CorvantaserverDoc.h"
#include "server/MainWindow.h"
#include "server/ServerIds.h"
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
        oldLeft.reset(doc->reverbLeft);
        oldRight.reset(doc->reverbRight);
        doc->reverbLeft = response.left.release();
        doc->reverbRight = response.right.release();
        doc->reverberation_ir = request == ResponseRequest::Replace ? response.length : 0;
        ++doc->reverbVersion;
        if (request == ResponseRequest::Clear)
            doc->reverbPath.clear();
    }
    ::PostMessage(MainWindow(), WM_REFRESH_ENGINE);
    return result;
}
