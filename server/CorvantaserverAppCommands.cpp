/*
 * Menu handlers of the application object: the settings dialog is filled from the current settings
 * and, only when closed with OK, its values go to StoreSettings; the About box is shown modally.
 */
#include "server/CorvantaserverApp.h"

#include "server/CAboutDlg.h"
#include "server/CConfigDlg.h"

void CorvantaserverApp::OnSettings()
{
    CConfigDlg dialog;
    dialog.portno = portno;
    dialog.srate = srate;
    dialog.renderDeviceName = RenderDeviceName();
    dialog.devices = &devices;
    dialog.hrirname = hrirname;
    dialog.reverb = reverb;
    dialog.spherical = spherical;
    dialog.nullhead = nullhead;
    dialog.level = level;
    dialog.npca = npca;
    if (dialog.DoModal() != IDOK)
        return;
    StoreSettings(dialog.portno, dialog.srate, dialog.renderDeviceName, dialog.hrirname, dialog.spherical,
                  dialog.nullhead, dialog.reverb, dialog.level, dialog.npca);
}

void CorvantaserverApp::OnAppAbout()
{
    CAboutDlg about;
    about.DoModal();
}
