/*
 * Builds the program's user-interface resources in code: the string table, the main menu, the
 * keyboard accelerators, a toolbar whose 16 x 15 images are painted by DrawButton, and the About
 * and device-choice dialog templates. Build fills one CResources value, and OrvantaResources keeps
 * it in a function-local static so it is built on the first call only. Everything in it is keyed
 * by the command and resource identifiers, so each id here must match the handlers and dialogs
 * that use it.
 */
#include "desktop/OrvantaResources.h"

#include "desktop/CAboutDlg.h"
#include "desktop/CAudioDlg.h"
#include "desktop/CommandIds.h"

#include "platform/window/CDC.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"

namespace {
// MoveTo then LineTo leaves the final pixel unpainted, so each line ends one pixel short of (x1,
// y1).
void Line(CDC& dc, int x0, int y0, int x1, int y1)
{
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

// The 16 x 15 toolbar images: black outlines on the button face, a coloured mark each.
void DrawButton(UINT id, CDC& dc)
{
    // Every pen and brush is local. The old pen and brush are selected back at the end so none of
    // them is still selected when it is destroyed. An id without a case, such as a separator,
    // leaves the image as it is.
    CPen outline(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush paper(RGB(255, 255, 255));
    CBrush yellow(RGB(224, 192, 64));
    CBrush blue(RGB(0, 64, 160));
    CBrush green(RGB(0, 144, 0));
    CBrush black(RGB(0, 0, 0));
    CPen* oldPen = dc.SelectObject(&outline);
    CBrush* oldBrush = dc.SelectObject(&paper);
    switch (id) {
    case ID_FILE_NEW: // a blank page
        // Rectangle excludes its right and bottom edges, so this page covers x 3 to 12 and y 1 to
        // 13 of the 16 x 15 image.
        dc.Rectangle(3, 1, 13, 14);
        break;
    case ID_FILE_OPEN: { // an open folder
        dc.SelectObject(&yellow);
        dc.Rectangle(1, 4, 13, 13);
        const CPoint flap[4] = {{3, 7}, {15, 7}, {13, 12}, {1, 12}};
        dc.Polygon(flap, 4);
        break;
    }
    case ID_FILE_SAVE: // a disk
        dc.SelectObject(&blue);
        dc.Rectangle(1, 1, 15, 14);
        dc.SelectObject(&paper);
        dc.Rectangle(4, 2, 12, 7);
        break;
    case ID_AUDIO_PLAY: { // a triangle
        dc.SelectObject(&green);
        const CPoint play[3] = {{4, 2}, {12, 7}, {4, 12}};
        dc.Polygon(play, 3);
        break;
    }
    case ID_AUDIO_PAUSE: // two bars
        dc.SelectObject(&black);
        dc.Rectangle(4, 2, 7, 13);
        dc.Rectangle(9, 2, 12, 13);
        break;
    case ID_DIRECT_PATH: // one straight ray
        Line(dc, 1, 7, 14, 7);
        Line(dc, 11, 4, 14, 7);
        Line(dc, 11, 10, 14, 7);
        break;
    case ID_FIRST_REFLECTIONS: // a ray off a wall
        // The top line is the wall, and the two slanted lines form a ray that rises to it and
        // falls back.
        Line(dc, 1, 1, 14, 1);
        Line(dc, 2, 13, 7, 2);
        Line(dc, 7, 2, 12, 13);
        break;
    case ID_EARLY_REVERBERATION: // a few echoes
        // Bars stand at x = 2, 7 and 12, and integer division gives their tops at 3, 5 and 7, so
        // each echo is shorter than the one before.
        for (int x = 2; x <= 12; x += 5)
            Line(dc, x, 3 + x / 3, x, 13);
        break;
    case ID_LATE_REVERBERATION: // a dense decaying tail
        // At x = 1, 3, 5 and so on up to 13, the tops fall at 2, 4, 5, 7, 8, 9 and 11, giving
        // seven bars that shrink toward the right.
        for (int x = 1; x <= 14; x += 2)
            Line(dc, x, 2 + x * 10 / 14, x, 13);
        break;
    default:
        break;
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

CResources Build()
{
    CResources r;
    // In the command strings, the text before the newline is the status-bar prompt and the text
    // after it is the tooltip. The two indicator strings set the text the status-bar panes start
    // from.
    r.strings = {
        {IDP_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {IDR_MAINFRAME, "orvanta\n\norvanta\norvanta Files (*.ovn)\n.ovn\norvanta.Document\norvanta.Document"},
        {AFX_IDS_APP_TITLE, "orvanta"},
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        {ID_FILE_NEW, "Create a new document\nNew"},
        {ID_FILE_OPEN, "Open an existing document\nOpen"},
        {ID_FILE_SAVE, "Save the active document\nSave"},
        {ID_OPEN_AUDIO, "Open sample audio file\nOpen audio"},
        {ID_OPEN_HRIR, "Open Head-related Impulse Response\nOpen HRIR"},
        {ID_FILE_MRU_FILE1, "Open this document"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
        {ID_AUDIO_PLAY, "Replay audio\nReplay"},
        {ID_AUDIO_PAUSE, "Pause audio\nPause"},
        {ID_AUDIO_CAPTURE, "Capture audio for Save\nCapture audio"},
        {ID_DIRECT_PATH, "Include direct path\nDirect path"},
        {ID_FIRST_REFLECTIONS, "Include first reflections\nFirst reflections"},
        {ID_EARLY_REVERBERATION, "Include early room reverberation\nEarly reverberation"},
        {ID_LATE_REVERBERATION, "Include late room reverberation\nLate reverberation"},
        {ID_AUDIO_DEVICES, "Choose audio devices\nChoose devices"},
        {ID_HEAD_TRACKER, "Enable Head Tracker\nHead Tracker"},
        {ID_HEAD_TRACKER_RESET, "Reset Head Tracker to zero\nReset Head Tracker"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {ID_INDICATOR_AZIMUTH, "AZ=-999"},
        {ID_INDICATOR_ELEVATION, "EL=-999"},
    };
    // Text after a tab is shown as the shortcut on the item's right, and an ampersand marks the
    // mnemonic letter. Each empty item with ID_SEPARATOR draws a divider.
    r.menus[IDR_MAINFRAME] = {
        MenuPopup{"&File",
                  {{"&New\tCtrl+N", ID_FILE_NEW},
                   {"&Open Configuration\tCtrl+O", ID_FILE_OPEN},
                   {"", ID_SEPARATOR},
                   {"Open Audio", ID_OPEN_AUDIO},
                   {"Open HRIR", ID_OPEN_HRIR},
                   {"", ID_SEPARATOR},
                   {"&Save Captured Audio", ID_SAVE_CAPTURED_AUDIO},
                   {"", ID_SEPARATOR},
                   {"Recent File", ID_FILE_MRU_FILE1},
                   {"", ID_SEPARATOR},
                   {"E&xit", ID_APP_EXIT}}},
        MenuPopup{"&Audio",
                  {{"&Play", ID_AUDIO_PLAY},
                   {"P&ause", ID_AUDIO_PAUSE},
                   {"", ID_SEPARATOR},
                   {"&Capture", ID_AUDIO_CAPTURE},
                   {"", ID_SEPARATOR},
                   {"&Direct path only", ID_DIRECT_PATH},
                   {"&First reflections", ID_FIRST_REFLECTIONS},
                   {"&Early reverberation ", ID_EARLY_REVERBERATION},
                   {"&Late reverberation", ID_LATE_REVERBERATION},
                   {"", ID_SEPARATOR},
                   {"De&vices", ID_AUDIO_DEVICES}}},
        MenuPopup{"&View",
                  {{"&HeadTracker", ID_HEAD_TRACKER},
                   {"HeadTracker Reset", ID_HEAD_TRACKER_RESET},
                   {"", ID_SEPARATOR},
                   {"&Toolbar", ID_VIEW_TOOLBAR},
                   {"&Status Bar", ID_VIEW_STATUS_BAR}}},
        MenuPopup{"&Help", {{"&About orvanta...", ID_APP_ABOUT}}}};
    // Save, Undo, Cut, Copy, Paste and the pane keys have no handler: they stay disabled, so no
    // key ever writes over a scene file.
    r.accelerators[IDR_MAINFRAME] = {
        {'N', FCONTROL, ID_FILE_NEW},        {'O', FCONTROL, ID_FILE_OPEN},      {'S', FCONTROL, ID_FILE_SAVE},
        {'Z', FCONTROL, ID_EDIT_UNDO},       {VK_BACK, FALT, ID_EDIT_UNDO},      {'X', FCONTROL, ID_EDIT_CUT},
        {VK_DELETE, FSHIFT, ID_EDIT_CUT},    {'C', FCONTROL, ID_EDIT_COPY},      {VK_INSERT, FCONTROL, ID_EDIT_COPY},
        {'V', FCONTROL, ID_EDIT_PASTE},      {VK_INSERT, FSHIFT, ID_EDIT_PASTE}, {VK_F6, 0, ID_NEXT_PANE},
        {VK_F6, FSHIFT, ID_PREV_PANE}};
    // The button size is 16 x 15. The ids are listed in button order, with separators making the
    // gaps, and DrawButton paints each image.
    r.toolBars[IDR_MAINFRAME] = ToolBarResource{
        16,
        15,
        {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR, ID_AUDIO_PLAY, ID_AUDIO_PAUSE, ID_SEPARATOR,
         ID_DIRECT_PATH, ID_FIRST_REFLECTIONS, ID_EARLY_REVERBERATION, ID_LATE_REVERBERATION},
        DrawButton};
    // The template gives the title, the size in dialog units, the font and its point size, then
    // each control's kind, id, text, position and size. An id of -1 marks a static control that no
    // code addresses.
    r.dialogs[CAboutDlg::IDD] = DialogTemplate{"About orvanta",
                                               170,
                                               62,
                                               "MS Shell Dlg",
                                               8,
                                               {{ControlKind::Static, -1, "orvanta, Version 1.0", 42, 14, 114, 8},
                                                {ControlKind::Static, -1, "Binaural room renderer", 42, 26, 114, 8},
                                                {ControlKind::DefPushButton, IDOK, "OK", 113, 41, 50, 14}}};
    // A drop-down list's height of 58 includes its opened list, not only the closed box.
    r.dialogs[CAudioDlg::IDD] = DialogTemplate{
        "Orvanta - Audo Device Selection",
        316,
        91,
        "MS Shell Dlg",
        8,
        {{ControlKind::DefPushButton, IDOK, "OK", 100, 70, 50, 14},
         {ControlKind::PushButton, IDCANCEL, "Cancel", 166, 70, 50, 14},
         {ControlKind::ComboDropDownList, CAudioDlg::IDC_CAPTURE, "", 97, 13, 198, 58},
         {ControlKind::Static, -1, "Audio Capture Device:", 17, 15, 73, 8},
         {ControlKind::ComboDropDownList, CAudioDlg::IDC_RENDER, "", 97, 42, 198, 58},
         {ControlKind::Static, -1, "Audio Render Device:", 20, 44, 70, 8}}};
    return r;
}
} // namespace

const CResources& OrvantaResources()
{
    // A function-local static is initialised once, on the first call, and lives until the program
    // exits; every caller gets a reference to that one value.
    static const CResources resources = Build();
    return resources;
}
