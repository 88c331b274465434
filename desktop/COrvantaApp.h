#pragma once
#include "audio/CAudioDeviceManager.h"

#include "platform/window/CWinApp.h"

#include <string>

// The desktop program's application object: the audio endpoints and the names of the chosen
// capture and render endpoints (empty: the default endpoint).
class COrvantaApp : public CWinApp
{
public:
    CAudioDeviceManager devices;
    std::string captureDeviceName;
    std::string renderDeviceName;

    COrvantaApp();

    // Chooses the endpoint whose friendly name equals name without regard to case (the last one
    // when several do); without a match nothing changes.
    void SelectCaptureDeviceByName(const std::string& name);
    void SelectRenderDeviceByName(const std::string& name);
};

// The running program's application object, or null.
COrvantaApp* OrvantaApp();
