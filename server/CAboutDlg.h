#pragma once

#include "platform/window/CDialog.h"

// Help > About: the program's name and version.
class CAboutDlg : public CDialog
{
public:
    CAboutDlg();
};
