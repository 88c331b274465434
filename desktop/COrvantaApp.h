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

    bool InitInstance() override;
    // Writes the device names back, when start-up got as far as reading them.
    int ExitInstance() override;
    void OnAppAbout();

    // Chooses the endpoint whose friendly name equals name without regard to case (the last one
    // when several do); without a match nothing changes.
    void SelectCaptureDeviceByName(const std::string& name);
    void SelectRenderDeviceByName(const std::string& name);

private:
    // A start that failed before the names were read must not erase the saved ones.
    bool deviceNamesRead = false;
};

// The running program's application object, or null.
COrvantaApp* OrvantaApp();
