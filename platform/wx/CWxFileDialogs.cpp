/*
 * Turns a FileDialogRequest into a wxFileDialog: open or save, with the must-exist and
 * overwrite-prompt flags, the folder and file name taken from request.fileName, and the filter
 * turned into a wildcard. showing points at the dialog only while ShowModal runs. Cancel gives no
 * value; otherwise the chosen path gets the default extension.
 */
#include "platform/wx/CWxFileDialogs.h"

#include "platform/wx/CWxMessageSink.h"

#include <wx/filedlg.h>

#include <filesystem>

std::optional<std::string> CWxFileDialogs::Run(const FileDialogRequest& request)
{
    long style = request.open ? wxFD_OPEN : wxFD_SAVE;
    if (request.open && (request.flags & OFN_FILEMUSTEXIST))
        style |= wxFD_FILE_MUST_EXIST;
    if (!request.open && (request.flags & OFN_OVERWRITEPROMPT))
        style |= wxFD_OVERWRITE_PROMPT;
    const std::filesystem::path initial(request.fileName);
    wxFileDialog dialog(request.hasOwner ? CWxMessageSink::ModalParent() : nullptr,
                        request.open ? "Open" : "Save As", wxString::FromUTF8(initial.parent_path().string()),
                        wxString::FromUTF8(initial.filename().string()), wxString::FromUTF8(Wildcard(request.filter)),
                        style);
    showing = &dialog;
    const int result = dialog.ShowModal();
    showing = nullptr;
    if (result != wxID_OK)
        return std::nullopt;
    return WithDefaultExtension(dialog.GetPath().utf8_string(), request);
}

std::string CWxFileDialogs::Wildcard(const std::string& filter)
{
    std::string wildcard = filter;
    // Every trailing '|' goes: "Text (*.txt)|*.txt||" becomes "Text (*.txt)|*.txt".
    while (!wildcard.empty() && wildcard.back() == '|')
        wildcard.pop_back();
    return wildcard.empty() ? "*" : wildcard;
}

std::string CWxFileDialogs::WithDefaultExtension(const std::string& path, const FileDialogRequest& request)
{
    // No default extension, or one already typed, keeps the path.
    if (request.defaultExtension.empty() || std::filesystem::path(path).has_extension())
        return path;
    if (request.open && std::filesystem::exists(path))
        return path;
    const std::string& ext = request.defaultExtension;
    // front() is safe, since an empty extension returned above; "txt" and ".txt" both turn
    // "/a/notes" into "/a/notes.txt".
    return path + (ext.front() == '.' ? ext : "." + ext);
}
