/*
 * Keeps the process-wide file dialog service in an atomic pointer that starts at a static headless
 * instance. It also implements that headless service, which reports the dialog on standard error
 * and answers Cancel.
 */
#include "platform/window/CFileDialogService.h"

#include "platform/window/CWinApp.h"

#include <atomic>
#include <cstdio>

namespace
{
CHeadlessFileDialogs headlessDialogs;
std::atomic<CFileDialogService*> current{&headlessDialogs};
}

CFileDialogService& CFileDialogService::Current()
{
    return *current.load(std::memory_order_acquire);
}

CFileDialogService* CFileDialogService::Install(CFileDialogService* service)
{
    // Null maps back to the headless instance, so Current is not left pointing at null.
    return current.exchange(service ? service : &headlessDialogs, std::memory_order_acq_rel);
}

std::optional<std::string> CHeadlessFileDialogs::Run(const FileDialogRequest& request)
{
    std::string line;
    if (CWinApp* app = AfxGetApp(); app && !app->GetAppName().empty())
        line = app->GetAppName() + ": ";
    // The text before the first '|' is the first description: "Audio Files (*.wav)|*.wav||" gives
    // "Audio Files (*.wav)". With no '|', find gives npos and the whole filter is used.
    std::string kind = request.filter.substr(0, request.filter.find('|'));
    line += std::string(request.open ? "open" : "save") + " dialog";
    if (!kind.empty())
        line += " (" + kind + ")";
    line += " cancelled: no display\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return std::nullopt;
}
