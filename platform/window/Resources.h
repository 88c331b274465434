#pragma once
#include "platform/window/WindowTypes.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDC;

// A program's resources, in the class library's terms: string table, menus, toolbars,
// accelerators and dialog templates, each under its resource id. A program builds one table
// and hands it to its application object (CWinApp::SetResources).

// A menu item: text with '&' mnemonics and "\t" before the accelerator's name; id 0 is a
// separator. ID_FILE_MRU_FILE1 stands for the recent-file entries.
struct MenuItem
{
    std::string text;
    UINT id = 0;
};

struct MenuPopup
{
    std::string text;
    std::vector<MenuItem> items;
};

struct Accelerator
{
    unsigned key = 0;       // VK_ code or upper-case letter
    unsigned modifiers = 0; // FSHIFT | FCONTROL | FALT
    UINT id = 0;
};

// Toolbar buttons left to right, 0 a separator; each button's 16 x 15 image is drawn by the
// program through the canvas.
struct ToolBarResource
{
    int buttonWidth = 16;
    int buttonHeight = 15;
    std::vector<UINT> buttons;
    std::function<void(UINT id, CDC& dc)> drawButton;
};

enum class ControlKind
{
    PushButton,
    DefPushButton,
    Static,
    GroupBox,
    Edit,
    ComboDropDown,     // editable
    ComboDropDownList, // pick from the list only
    CheckBox
};

// A control of a dialog template, in dialog units; id -1 for labels and group boxes.
struct DialogControl
{
    ControlKind kind = ControlKind::Static;
    int id = -1;
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogTemplate
{
    std::string caption;
    int width = 0;  // dialog units
    int height = 0;
    std::string fontName = "MS Shell Dlg";
    int fontPoints = 8;
    std::vector<DialogControl> controls; // tab order
};

struct CResources
{
    std::map<UINT, std::string> strings;
    std::map<UINT, std::vector<MenuPopup>> menus;
    std::map<UINT, std::vector<Accelerator>> accelerators;
    std::map<UINT, ToolBarResource> toolBars;
    std::map<UINT, DialogTemplate> dialogs;

    // Empty when absent.
    std::string LoadString(UINT id) const;
};
