#pragma once
#include "platform/window/CFileDialogService.h"

#include <string>

class wxFileDialog;

// File dialogs as wx file dialogs (GTK's file chooser) over the main frame.
class CWxFileDialogs : public CFileDialogService
{
public:
    std::optional<std::string> Run(const FileDialogRequest& request) override;

    // The dialog on the screen now, if any (GTK's file dialog is not among wx's top windows).
    wxFileDialog* Showing() const { return showing; }

    // The class library's filter "Name (*.a;*.b)|*.a;*.b|All (*.*)|*.*||" as a wx wildcard
    // (the same pairs without the closing "||"); empty gives "*".
    static std::string Wildcard(const std::string& filter);
    // The chosen path with the default extension added as the class library adds it: when the
    // file name has none, to a file being saved, and to a file being opened that does not exist
    // as typed.
    static std::string WithDefaultExtension(const std::string& path, const FileDialogRequest& request);

private:
    wxFileDialog* showing = nullptr;
};
