#pragma once
#include "platform/HResult.h"

class CAudioDeviceManager;
class CAudioSource;

// Frames a render callback is asked for at most.
constexpr int kMaxCallbackFrames = 896;

// The program's render callback (its view's), defined by each program: writes frames interleaved
// stereo frames into buffer (channels is 2) and returns the frames written, or a negative number
// to end the stream.
int RenderCallback(void* view, float* buffer, int frames, int channels);

// Plays what RenderCallback renders at engineRate on the selected render endpoint, converting to
// the endpoint's rate where it differs, until the callback stops the stream or the endpoint stops
// signalling for 2000 ms. Each pass fills all the room the device has, calling back as often as
// that takes, so every rate keeps real time; its late passes are counted in the device manager.
// Returns the failure of activation or initialisation, E_DEVICE_LOST when the endpoint stopped
// signalling (or failed beyond recovery) while playing, else S_OK.
HRESULT RunRenderStream(void* view, double engineRate, CAudioDeviceManager* devices);

#ifdef ORVANTA_DESKTOP
// Feeds source's capture ring from the selected capture endpoint at sourceRate until the source
// refuses a push (its stop flag) or the endpoint stops signalling for 2000 ms.
HRESULT RunCaptureStream(CAudioDeviceManager* devices, CAudioSource* source, double sourceRate);
#endif
