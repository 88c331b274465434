#pragma once
#include "platform/window/WindowTypes.h"

// Command identifiers of the desktop program's menus, toolbar and status bar.
constexpr UINT ID_OPEN_AUDIO = 32771;
constexpr UINT ID_OPEN_HRIR = 32772;
constexpr UINT ID_AUDIO_PLAY = 32773;
constexpr UINT ID_AUDIO_PAUSE = 32774;
constexpr UINT ID_DIRECT_PATH = 32777;
constexpr UINT ID_FIRST_REFLECTIONS = 32778;
constexpr UINT ID_LATE_REVERBERATION = 32779;
constexpr UINT ID_HEAD_TRACKER = 32783;
constexpr UINT ID_AUDIO_DEVICES = 32784;
constexpr UINT ID_AUDIO_CAPTURE = 32785;
constexpr UINT ID_SAVE_CAPTURED_AUDIO = 32786;
constexpr UINT ID_HEAD_TRACKER_RESET = 32787;
constexpr UINT ID_EARLY_REVERBERATION = 32788;
constexpr UINT ID_INDICATOR_AZIMUTH = 59142;
constexpr UINT ID_INDICATOR_ELEVATION = 59143;
// Posted by the render thread to its view when the stream could not start on the device.
constexpr UINT WM_RENDER_STREAM_FAILED = WM_APP + 16;
// Posted to the document when capture stopped by itself; wParam: CCaptureList::Stop.
constexpr UINT WM_CAPTURE_STOPPED = WM_APP + 20;
