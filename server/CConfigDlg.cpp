/*
 * The settings dialog moves its fields to and from the controls through DoDataExchange and fills
 * the render-device list from the device manager when it opens. The chosen device name is copied
 * back only in OnOK, so Cancel leaves renderDeviceName unchanged.
 */
#include "server/CConfigDlg.h"

#include "audio/CAudioDeviceManager.h"
#include "platform/window/CDataExchange.h"
#include "platform/window/CFileDialog.h"
#include "platform/window/CWinApp.h"
#include "server/ServerIds.h"
#include "server/ServerSettings.h"

CConfigDlg::CConfigDlg() : CDialog(IDD_CONFIG)
{
    // The Browse button writes the picked path into the HRIR edit field; hrirname takes it only at
    // the next data exchange.
    MapCommand(IDC_BROWSE, &CConfigDlg::OnBrowse);
}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PORT, portno);
    // Each range check follows the exchange of its field, so when saving it tests the value just
    // read from the control.
    DDV_MinMaxInt(dx, portno, kMinPort, kMaxPort);
    DDX_Text(dx, IDC_RATE, srate);
    DDV_MinMaxInt(dx, srate, 16000, 48000);
    DDX_Control(dx, IDC_RENDER_DEVICE, renderCombo);
    DDX_Text(dx, IDC_LEVEL, level);
    DDV_MinMaxFloat(dx, level, 0.0f, 100.0f);
    DDX_Text(dx, IDC_PCA, npca);
    DDV_MinMaxInt(dx, npca, 0, 16);
    DDX_Text(dx, IDC_REVERB, reverb);
    DDV_MinMaxFloat(dx, reverb, 0.0f, 5.0f);
    DDX_Text(dx, IDC_HRIR_FILE, hrirname);
    DDV_MaxChars(dx, hrirname, 256);
    DDX_Check(dx, IDC_SPHERICAL, spherical);
    DDX_Check(dx, IDC_NULL_HEAD, nullhead);
}

// The render endpoints in enumeration order, the saved name's entry selected; a name that is
// not listed can still be typed.
bool CConfigDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (devices != nullptr) {
        const int count = devices->GetRenderDeviceCount();
        for (int i = 0; i < count; ++i) {
            // Zeroed so the buffer stays terminated if the manager writes nothing into it.
            char name[256] = {};
            devices->GetRenderDeviceName(i, name);
            renderCombo.AddString(name);
        }
        renderCombo.SelectString(0, renderDeviceName);
    }
    return true;
}

void CConfigDlg::OnOK()
{
    // Read before CDialog::OnOK ends the dialog; the combo's text is taken, so a typed name that
    // is not listed is kept.
    renderDeviceName = renderCombo.GetWindowText();
    CDialog::OnOK();
}

void CConfigDlg::OnBrowse()
{
    // Opens for reading with .hrir as the default extension and a filter for .hrir and .hrpca
    // files.
    CFileDialog dialog(true, ".hrir", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "HRIR Files (*.hrir;*.hrpca)|*.hrir;*.hrpca|All Files (*.*)|*.*||", AfxGetMainWnd());
    if (dialog.DoModal() == IDOK)
        SetDlgItemText(IDC_HRIR_FILE, dialog.GetPathName());
}
