#pragma once
#include "platform/window/CFileDialogService.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Keeps every file-dialog request for tests and answers from a queue (Cancel when empty).
// Installs itself for its lifetime.
class CRecordingFileDialogs : public CFileDialogService
{
public:
    CRecordingFileDialogs();
    ~CRecordingFileDialogs() override;

    std::optional<std::string> Run(const FileDialogRequest& request) override;
    // The next dialog answers path; std::nullopt: Cancel.
    void QueueAnswer(std::optional<std::string> path);
    std::vector<FileDialogRequest> Requests() const;

private:
    mutable std::mutex lock;
    std::vector<FileDialogRequest> requests;
    std::deque<std::optional<std::string>> answers;
    CFileDialogService* previous;
};
