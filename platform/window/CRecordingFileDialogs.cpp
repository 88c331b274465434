/*
 * Stands in for the installed file-dialog service while it exists, logging each request and
 * answering from a first-in first-out queue. All three members work under one mutex, so dialogs
 * may run on any thread.
 */
#include "platform/window/CRecordingFileDialogs.h"

CRecordingFileDialogs::CRecordingFileDialogs() : previous(CFileDialogService::Install(this)) {}

CRecordingFileDialogs::~CRecordingFileDialogs()
{
    // Puts back whatever service was installed before this one.
    CFileDialogService::Install(previous);
}

std::optional<std::string> CRecordingFileDialogs::Run(const FileDialogRequest& request)
{
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(request);
    // An empty queue answers as Cancel.
    if (answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
}

void CRecordingFileDialogs::QueueAnswer(std::optional<std::string> path)
{
    std::lock_guard<std::mutex> guard(lock);
    answers.push_back(std::move(path));
}

std::vector<FileDialogRequest> CRecordingFileDialogs::Requests() const
{
    std::lock_guard<std::mutex> guard(lock);
    return requests;
}
