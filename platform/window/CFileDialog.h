#pragma once
#include "platform/window/WindowTypes.h"

#include <string>

class CWnd;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// What a file dialog is asked: open or save, default extension (with its '.'), initial file
// name, OFN_ flags, and the filter in the class library's form
// "Audio Files (*.wav)|*.wav||" (pairs of description and ';'-separated patterns).
struct FileDialogRequest
{
    bool open = true;
    std::string defaultExtension;
    std::string fileName;
    DWORD flags = 0;
    std::string filter;
    bool hasOwner = false;
};

// A file-open or file-save dialog, as the class library's:
//     CFileDialog dialog(TRUE, ".wav", nullptr, OFN_HIDEREADONLY, "Audio Files (*.wav)|*.wav||", owner);
//     if (dialog.DoModal() == IDOK) path = dialog.GetPathName();
// DoModal goes to the installed CFileDialogService.
class CFileDialog
{
public:
    CFileDialog(bool openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* owner = nullptr, DWORD size = 0, bool vistaStyle = true);

    int DoModal();
    std::string GetPathName() const { return pathName; }
    const FileDialogRequest& GetRequest() const { return request; }

private:
    FileDialogRequest request;
    std::string pathName;
};
