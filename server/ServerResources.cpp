/*
 * Builds the render server's resource tables once and hands out that one copy: texts by id, the
 * main frame's menu, accelerators and toolbar, and three dialog templates. Build fills a
 * CResources in one pass. The menu, accelerator and toolbar tables are keyed by IDR_MAINFRAME and
 * each dialog by its own id. ServerResources keeps the result in a function-local static, so the
 * first call builds it and every later call returns the same object.
 */
#include "server/ServerResources.h"

#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"
#include "server/ServerIds.h"
#include "server/ServerToolBarImages.h"

namespace {
CResources Build()
{
    CResources r;
    r.strings = {
        {AFX_IDS_APP_TITLE, "OrvantaServer"},
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        {IDR_MAINFRAME, "OrvantaServer\n\nOrvantaServer\nOrvantaServer Files (*.ovn)\n.ovn\nOrvantaServer.Document\n"
                        "OrvantaServer.Document"},
        {IDS_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        {ID_EDIT_SETTINGS, "Edit Server Settings\nSettings"},
        {ID_INDICATOR_PLAY, "OFF"},
        {ID_INDICATOR_AZIMUTH, "AZ=-999"},
        {ID_INDICATOR_ELEVATION, "EL=-999"},
    };
    // Each top-level entry pairs a title with its items, and each item is a text with a command
    // id. The entries with empty text and id 0 carry no command. The text after a tab names the
    // key that the accelerator table below binds to the same id for New, Open and Save.
    r.menus[IDR_MAINFRAME] = {
        {"&File",
         {{"&New\tCtrl+N", ID_FILE_NEW},
          {"&Open Configuration...\tCtrl+O", ID_FILE_OPEN},
          {"&Save\tCtrl+S", ID_FILE_SAVE},
          {"Save &As...", ID_FILE_SAVE_AS},
          {"", 0},
          {"Recent File", ID_FILE_MRU_FILE1},
          {"", 0},
          {"E&xit", ID_APP_EXIT}}},
        {"&Edit", {{"&Settings", ID_EDIT_SETTINGS}}},
        {"&View", {{"&Toolbar", ID_VIEW_TOOLBAR}, {"&Status Bar", ID_VIEW_STATUS_BAR}}},
        {"&Help", {{"&About orvantaserver...", ID_APP_ABOUT}}},
    };
    // Some commands get two keys: Ctrl+Z and Alt+Backspace both send ID_EDIT_UNDO, Ctrl+X and
    // Shift+Delete ID_EDIT_CUT, Ctrl+C and Ctrl+Insert ID_EDIT_COPY, and Ctrl+V and Shift+Insert
    // ID_EDIT_PASTE. F6 alone and with Shift step between panes. Undo has keys here but no menu
    // item.
    r.accelerators[IDR_MAINFRAME] = {
        {'N', FCONTROL, ID_FILE_NEW},
        {'O', FCONTROL, ID_FILE_OPEN},
        {'S', FCONTROL, ID_FILE_SAVE},
        {'Z', FCONTROL, ID_EDIT_UNDO},
        {'X', FCONTROL, ID_EDIT_CUT},
        {'C', FCONTROL, ID_EDIT_COPY},
        {'V', FCONTROL, ID_EDIT_PASTE},
        {VK_BACK, FALT, ID_EDIT_UNDO},
        {VK_DELETE, FSHIFT, ID_EDIT_CUT},
        {VK_INSERT, FCONTROL, ID_EDIT_COPY},
        {VK_INSERT, FSHIFT, ID_EDIT_PASTE},
        {VK_F6, 0, ID_NEXT_PANE},
        {VK_F6, FSHIFT, ID_PREV_PANE},
    };
    ToolBarResource toolBar;
    // Every non-zero id in this list has its own drawing case in DrawServerToolBarButton; the two
    // zeros have none.
    toolBar.buttons = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                       ID_APP_ABOUT};
    toolBar.drawButton = DrawServerToolBarButton;
    r.toolBars[IDR_MAINFRAME] = toolBar;
    DialogTemplate init;
    init.caption = "OrvantaServer";
    init.width = 165;
    init.height = 38;
    init.fontName = "Microsoft Sans Serif";
    init.fontPoints = 12;
    // -1 is given to every label and group box, which take no input; each control that takes input
    // has an IDC_ id of its own.
    init.controls = {{ControlKind::Static, -1, "OrvantaServer is initializing ...\r\nPlease wait.", 7, 7, 151, 21}};
    r.dialogs[IDD_INIT] = init;

    DialogTemplate settings;
    settings.caption = "OrvantaServer Settings";
    settings.width = 316;
    settings.height = 263;
    // The three group boxes stack down the dialog, each starting below where the one before ends:
    // 7 + 41 = 48 comes before 51, and 51 + 78 = 129 before 132. The OK and Cancel row at 242 sits
    // below the last box's end at 132 + 107 = 239.
    settings.controls = {
        {ControlKind::DefPushButton, IDOK, "OK", 100, 242, 50, 14},
        {ControlKind::PushButton, IDCANCEL, "Cancel", 166, 242, 50, 14},
        {ControlKind::GroupBox, -1, "Web Server", 7, 7, 302, 41},
        {ControlKind::Static, -1, "HTTP Port Number:", 14, 24, 73, 8},
        {ControlKind::Edit, IDC_PORT, "", 91, 21, 65, 14},
        {ControlKind::GroupBox, -1, "Audio Configuration", 7, 51, 302, 78},
        {ControlKind::Static, -1, "Render Device:", 17, 66, 70, 8},
        {ControlKind::Edit, IDC_RATE, "", 91, 84, 65, 14},
        {ControlKind::ComboDropDown, IDC_RENDER_DEVICE, "", 91, 64, 209, 73},
        {ControlKind::Static, -1, "Mixer Sampling Rate:", 14, 87, 73, 8},
        {ControlKind::Edit, IDC_LEVEL, "", 91, 105, 65, 14},
        {ControlKind::Static, -1, "Mixer Level:", 14, 108, 73, 8},
        {ControlKind::GroupBox, -1, "Head-related Impulse Responses", 7, 132, 302, 107},
        {ControlKind::Static, -1, "HRIR File:", 17, 152, 70, 8},
        {ControlKind::Edit, IDC_HRIR_FILE, "", 91, 149, 160, 14},
        {ControlKind::PushButton, IDC_BROWSE, "Browse", 255, 149, 50, 14},
        {ControlKind::Static, -1, "Number PCA coeffs:", 17, 193, 70, 8},
        {ControlKind::Edit, IDC_PCA, "", 91, 190, 65, 14},
        {ControlKind::Static, -1, "Reverberation Time:", 17, 215, 70, 8},
        {ControlKind::Edit, IDC_REVERB, "", 91, 212, 65, 14},
        {ControlKind::CheckBox, IDC_SPHERICAL, "Spherical Head Model", 91, 171, 84, 10},
        {ControlKind::CheckBox, IDC_NULL_HEAD, "Null Head Model", 182, 171, 67, 10},
    };
    r.dialogs[IDD_CONFIG] = settings;

    DialogTemplate about;
    about.caption = "About orvantaserver";
    about.width = 170;
    about.height = 62;
    about.controls = {
        {ControlKind::Static, -1, "orvantaserver, Version 1.0", 42, 14, 114, 8},
        {ControlKind::Static, -1, "Copyright (C) 2026", 42, 26, 114, 8},
        {ControlKind::DefPushButton, IDOK, "OK", 113, 41, 50, 14},
    };
    r.dialogs[IDD_ABOUTBOX] = about;
    return r;
}
} // namespace

const CResources& ServerResources()
{
    static const CResources resources = Build();
    return resources;
}
