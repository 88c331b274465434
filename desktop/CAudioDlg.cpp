/*
 * Lets the user pick a capture and a render endpoint by name. DoDataExchange binds the two combo
 * boxes. OnInitDialog fills each with "Default" and then the device manager's friendly names, and
 * preselects the name the caller set. OnOK copies each combo's text back into captureName and
 * renderName.
 */
#include "desktop/CAudioDlg.h"

#include "audio/CAudioDeviceManager.h"

#include "platform/window/CDataExchange.h"

namespace {
template <class NameOf>
void FillList(CComboBox& list, const std::shared_ptr<CAudioEndpointCollection>& endpoints, const std::string& name,
              NameOf nameOf)
{
    list.AddString("Default");
    // A null collection gives n = 0, so the list holds only "Default".
    const int n = endpoints != nullptr ? endpoints->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        // Zeroed so that a lookup that writes nothing adds an empty entry rather than garbage.
        char friendly[256] = {};
        nameOf(i, friendly);
        list.AddString(friendly);
    }
    // Prefix search after item 0, wrapping back to it; no match leaves the list unselected.
    list.SelectString(0, name);
}
} // namespace

CAudioDlg::CAudioDlg(CAudioDeviceManager* devices) : CDialog(IDD, nullptr), devices(devices) {}

void CAudioDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CAPTURE, captureCombo);
    DDX_Control(dx, IDC_RENDER, renderCombo);
}

bool CAudioDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Without a device manager both lists stay empty.
    if (devices == nullptr)
        return true;
    FillList(captureCombo, devices->captureDevices, captureName,
             [&](int i, char* n) { return devices->GetCaptureDeviceName(i, n); });
    FillList(renderCombo, devices->renderDevices, renderName,
             [&](int i, char* n) { return devices->GetRenderDeviceName(i, n); });
    return true;
}

void CAudioDlg::OnOK()
{
    // Read before the base OnOK ends the dialog. Choosing "Default" yields the text "Default", not
    // an empty string.
    captureName = captureCombo.GetWindowText();
    renderName = renderCombo.GetWindowText();
    CDialog::OnOK();
}
