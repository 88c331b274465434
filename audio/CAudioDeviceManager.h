#pragma once
#include "platform/CAudioEndpointCollection.h"
#include "platform/HResult.h"
#include "platform/IAudioEndpoint.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <memory>

// The program's audio endpoint state: the active render and capture endpoints, the defaults, the
// endpoints chosen for rendering and capture with their mix formats, and the device period of the
// last stream started.
class CAudioDeviceManager
{
public:
    std::shared_ptr<CAudioEndpointCollection> renderDevices;
    std::shared_ptr<CAudioEndpointCollection> captureDevices;
    std::shared_ptr<IAudioEndpoint> defaultRender;
    std::shared_ptr<IAudioEndpoint> defaultCapture;
    std::shared_ptr<IAudioEndpoint> selectedRender;
    std::shared_ptr<IAudioEndpoint> selectedCapture;
    WaveFormat renderFormat{};
    WaveFormat captureFormat{};
    // Seconds; written by every stream as it starts (a live source's capture stream may start
    // while the render stream does).
    std::atomic<double> devicePeriod{0.01};
    // Underruns that render streams recovered from, since the program started; the render loop
    // adds them as they happen.
    std::atomic<int> renderUnderruns{0};
    // Late events of render streams since the program started (CLatePasses: a late wake or an
    // underrun, with the passes that catch up after it, counts once); the render loop adds them.
    std::atomic<int> renderLateEvents{0};
    // The most engine frames one pass of the render stream last opened may render (its device
    // buffer at the engine rate): what a live source keeps in hand beyond a capture period.
    std::atomic<int> renderLargestPass{0};

    HRESULT Initialize();
    // Friendly name of the endpoint index, or of the default one for an index outside the list,
    // into a 256-byte buffer. False only when that default is missing.
    bool GetRenderDeviceName(int index, char* name);
    HRESULT SelectRenderDevice(int index);
#ifdef ORVANTA_DESKTOP
    bool GetCaptureDeviceName(int index, char* name);
    HRESULT SelectCaptureDevice(int index);
#endif
#ifdef ORVANTA_SERVER
    int GetRenderDeviceCount();
#endif
};

// Converts text to the programs' narrow text, UTF-8 whatever the locale, into out (256 bytes, always
// terminated; a text that does not fit leaves out empty). False when a value that is no character
// had to be replaced by '?'.
bool WideToAnsi(const wchar_t* text, char* out);
