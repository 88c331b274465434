#include "server/CorvantaserverDoc.h"

#include "platform/window/CMessageSink.h"
#include "platform/window/CWaitCursor.h"
#include "scene/CSceneFile.h"
#include "engine/CLateReverb.h"
#include "server/CServerSceneReader.h"

#include <unistd.h>

#include <algorithm>

// Every open starts from the server's defaults; relative file names in the scene are taken from
// its folder, which stays the current directory.
bool CorvantaserverDoc::OnOpenDocument(const char* path)
{
    // Busy until the scene is read and the engine refreshed, or the open has failed.
    struct Busy {
        CorvantaserverDoc& doc;
        explicit Busy(CorvantaserverDoc& d) : doc(d) { doc.EnterBusy(); }
        ~Busy() { doc.LeaveBusy(); }
    } busy(*this);
    OnNewDocument();
    CSceneFile file;
    if (!file.Open(path)) {
        AfxMessageBox("Could not find file '" + std::string(path) + "'", MB_ICONEXCLAMATION);
        return false;
    }
    scenePath = path;
    std::string folder = scenePath;
    std::size_t cut = folder.rfind('\\');
    if (cut == std::string::npos)
        cut = folder.rfind('/');
    if (cut != std::string::npos)
        folder.erase(cut == 0 ? 1 : cut);
    // A folder that cannot be entered leaves the current directory as it was.
    [[maybe_unused]] const int moved = chdir(folder.c_str());
    CWaitCursor wait;
    CServerSceneReader reader(*this);
    std::string failure;
    if (!reader.Read(file, failure)) {
        file.Close();
        AfxMessageBox(failure, MB_ICONEXCLAMATION);
        return false;
    }
    file.Close();
    RefreshEngine();
    if (!LateResponseAccepted()) {
        AfxMessageBox("Room too small for its reverberation time '" + std::string(path) + "'", MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CorvantaserverDoc::LateResponseAccepted()
{
    int rate;
    float time;
    {
        std::lock_guard<std::mutex> hold(parameterLock);
        rate = mixer_rate;
        time = reverb_time;
    }
    {
        std::lock_guard<std::mutex> hold(sourceLock);
        if (reverberation_ir > 0 || anechoic != 0)
            return true; // the room model's response is not used
    }
    const double samples = rate * static_cast<double>(time) + 0.5;
    const int n = samples > 0.0 ? static_cast<int>(std::min(samples, static_cast<double>(CLateReverb::kMaxLateLength))) : 0;
    std::lock_guard<std::mutex> hold(roomLock);
    return roomModel.LateResponseAccepted(n);
}
