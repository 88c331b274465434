#pragma once
#include "platform/window/CDialog.h"

#include <string>

class CAudioDeviceManager;

// The device dialog: capture and render endpoints picked by name, "Default" first in each list.
// The caller sets the two names before DoModal and reads them after IDOK.
class CAudioDlg : public CDialog
{
public:
    static constexpr UINT IDD = 310;
    static constexpr int IDC_CAPTURE = 1000;
    static constexpr int IDC_RENDER = 1001;

    CAudioDeviceManager* devices; // not owned; may be null
    CComboBox captureCombo;
    CComboBox renderCombo;
    std::string captureName;
    std::string renderName;

    explicit CAudioDlg(CAudioDeviceManager* devices);

    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
};
