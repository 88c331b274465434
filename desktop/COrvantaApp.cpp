#include "desktop/COrvantaApp.h"

#include <strings.h>

namespace {
bool SameName(const char* a, const std::string& b)
{
    return strcasecmp(a, b.c_str()) == 0;
}
} // namespace

COrvantaApp::COrvantaApp()
{
    SetAppID("orvanta.AppID.NoVersion");
}

void COrvantaApp::SelectCaptureDeviceByName(const std::string& name)
{
    const int n = devices.captureDevices != nullptr ? devices.captureDevices->GetCount() : 0;
    int match = -1;
    for (int i = 0; i < n; ++i) {
        char friendly[256] = {};
        if (devices.GetCaptureDeviceName(i, friendly) && SameName(friendly, name)) {
            captureDeviceName = friendly;
            match = i;
        }
    }
    if (match >= 0)
        devices.SelectCaptureDevice(match);
}

void COrvantaApp::SelectRenderDeviceByName(const std::string& name)
{
    const int n = devices.renderDevices != nullptr ? devices.renderDevices->GetCount() : 0;
    int match = -1;
    for (int i = 0; i < n; ++i) {
        char friendly[256] = {};
        if (devices.GetRenderDeviceName(i, friendly) && SameName(friendly, name)) {
            renderDeviceName = friendly;
            match = i;
        }
    }
    if (match >= 0)
        devices.SelectRenderDevice(match);
}

COrvantaApp* OrvantaApp()
{
    return dynamic_cast<COrvantaApp*>(AfxGetApp());
}
