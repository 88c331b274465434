#pragma once

#include "platform/window/WindowTypes.h"

// Resource identifiers of the render server.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_CONFIG = 310;
constexpr UINT IDD_INIT = 311;
constexpr UINT IDS_OLE_INIT_FAILED = 100;
constexpr UINT IDS_SOCKETS_INIT_FAILED = 104;
constexpr UINT ID_EDIT_SETTINGS = 32771;

// Controls of the settings dialog.
constexpr int IDC_PORT = 1000;
constexpr int IDC_RATE = 1001;
constexpr int IDC_RENDER_DEVICE = 1002;
constexpr int IDC_LEVEL = 1003;
constexpr int IDC_HRIR_FILE = 1004;
constexpr int IDC_BROWSE = 1005;
constexpr int IDC_PCA = 1006;
constexpr int IDC_REVERB = 1007;
constexpr int IDC_SPHERICAL = 1008;
constexpr int IDC_NULL_HEAD = 1009;

// Status-bar indicators after the message pane.
constexpr UINT ID_INDICATOR_AZIMUTH = 59142;
constexpr UINT ID_INDICATOR_ELEVATION = 59143;
constexpr UINT ID_INDICATOR_PLAY = 59144;

// Messages to the main frame, from the HTTP commands.
constexpr UINT WM_REFRESH_ENGINE = WM_APP + 2;
constexpr UINT WM_PLAY_SOURCES = WM_APP + 3;
constexpr UINT WM_PAUSE_SOURCES = WM_APP + 4;
constexpr UINT WM_HEAD_TRACKING = WM_APP + 5;
constexpr UINT WM_RESET_SCENE = WM_APP + 6;

// The render thread's stream has ended: the view joins the thread (to the view).
constexpr UINT WM_RENDER_STREAM_ENDED = WM_APP + 16;
// The HTTP listener stopped with a failure after it had started (to the document).
constexpr UINT WM_LISTENER_FAILED = WM_APP + 17;
// A late response computed off the GUI thread is ready to be swapped in (to the view).
constexpr UINT WM_LATE_RESPONSE_READY = WM_APP + 18;
