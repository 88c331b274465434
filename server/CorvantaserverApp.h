#pragma once

#include "audio/CAudioDeviceManager.h"
#include "platform/window/CWinApp.h"

#include <mutex>
#include <string>

// The render server's application object: start-up, the nine settings of section "settings",
// the audio endpoints.
class CorvantaserverApp : public CWinApp
{
public:
    CAudioDeviceManager devices;
    int renderDeviceIndex = -1; // -1: the default render endpoint
    int srate = 44100;          // Hz
    int portno = 8080;
    std::string renderDeviceName;
    std::string hrirname;
    int spherical = 0;
    int nullhead = 0;
    int npca = 0;
    float reverb = 0.05f; // seconds
    float level = 80.0f;  // dB
    // The HTTP listener ended with a failure while the program ran.
    bool listenerFailed = false;
    // Guards renderDeviceName, which the settings replace on the GUI thread while "/status"
    // reports it from a connection thread.
    mutable std::mutex settingsLock;

    CorvantaserverApp();
    ~CorvantaserverApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // Reads the nine settings (defaults where absent), then limits the reverberation time.
    void ReadSettings();
    // Replaces the settings by the values given, limits the reverberation time with a message,
    // writes all nine and tells that they take effect at the next start. The settings dialog
    // calls it on OK.
    void StoreSettings(int newPort, int newRate, const std::string& newRenderDevice,
                       const std::string& newHrirName, int newSpherical, int newNullHead,
                       float newReverb, float newLevel, int newPca);
    // Chooses the render endpoint named by renderDeviceName (without regard to case; the last
    // match wins), with a message when none matches.
    void FindRenderDevice();
    std::string RenderDeviceName() const;

    // Edit > Settings: the settings dialog; on OK its values are stored.
    void OnSettings();
    // Help > About.
    void OnAppAbout();
};

// The running server's application object.
CorvantaserverApp* ServerApp();
