/*
 * Builds a FileDialogRequest from the class library's constructor arguments and hands it to the
 * current CFileDialogService on DoModal. The chosen path becomes what GetPathName returns.
 */
#include "platform/window/CFileDialog.h"

#include "platform/window/CFileDialogService.h"
#include "platform/window/StandardIds.h"

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags,
                         const char* filter, CWnd* owner, DWORD, bool)
{
    request.open = openFileDialog;
    // Null strings become empty strings. The size and style arguments are ignored.
    request.defaultExtension = defaultExtension ? defaultExtension : "";
    request.fileName = fileName ? fileName : "";
    request.flags = flags;
    request.filter = filter ? filter : "";
    request.hasOwner = owner != nullptr;
}

int CFileDialog::DoModal()
{
    std::optional<std::string> answer = CFileDialogService::Current().Run(request);
    // No answer means Cancel, and pathName keeps whatever it held before.
    if (!answer)
        return IDCANCEL;
    pathName = *answer;
    return IDOK;
}
