#pragma once
#include "platform/window/CDialog.h"

// Help > About: the program's name, version and copyright.
class CAboutDlg : public CDialog
{
public:
    static constexpr UINT IDD = 100;

    CAboutDlg() : CDialog(IDD, nullptr) {}
};
