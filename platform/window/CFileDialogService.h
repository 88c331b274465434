#pragma once
#include "platform/window/CFileDialog.h"

#include <optional>
#include <string>

// Where file dialogs go: a dialog (wx form), standard error with Cancel (headless form), or a
// script of answers for tests (CRecordingFileDialogs). Process-wide; headless from the start.
class CFileDialogService
{
public:
    virtual ~CFileDialogService() = default;

    // The chosen full path, or nothing for Cancel.
    virtual std::optional<std::string> Run(const FileDialogRequest& request) = 0;

    static CFileDialogService& Current();
    // Returns the service installed before; null puts the headless one back.
    static CFileDialogService* Install(CFileDialogService* service);
};

// Notes the dialog on standard error and answers Cancel.
class CHeadlessFileDialogs : public CFileDialogService
{
public:
    std::optional<std::string> Run(const FileDialogRequest& request) override;
};
