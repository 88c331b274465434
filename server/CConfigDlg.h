#pragma once

#include "platform/window/CDialog.h"

#include <string>

class CAudioDeviceManager;

// The server's settings dialog (Edit > Settings): HTTP port, render device, mixer rate and level,
// HRIR file or head model, PCA terms and reverberation time, with the class library's range
// checks; a failed check keeps the dialog open on that field.
class CConfigDlg : public CDialog
{
public:
    CAudioDeviceManager* devices = nullptr; // null: no endpoint list
    int portno = 0;
    int srate = 0;
    CComboBox renderCombo;
    std::string renderDeviceName;
    float level = 0.0f;
    int npca = 0;
    float reverb = 0.0f;
    std::string hrirname;
    int spherical = 0;
    int nullhead = 0;

    CConfigDlg();
    ~CConfigDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();
};
