/*
 * Keeps the process-wide message sink, which starts as a static headless sink, and implements
 * AfxMessageBox on top of it with the application name as caption.
 */
#include "platform/window/CMessageSink.h"

#include "platform/window/CHeadlessMessageSink.h"
#include "platform/window/CWinApp.h"

#include <atomic>

namespace
{
CHeadlessMessageSink headlessSink;
std::atomic<CMessageSink*> current{&headlessSink};
}

CMessageSink& CMessageSink::Current()
{
    return *current.load(std::memory_order_acquire);
}

CMessageSink* CMessageSink::Install(CMessageSink* sink)
{
    // Null restores the headless sink, so Current always has a sink to return.
    return current.exchange(sink ? sink : &headlessSink, std::memory_order_acq_rel);
}

int AfxMessageBox(const std::string& text, UINT type, UINT)
{
    CWinApp* app = AfxGetApp();
    return CMessageSink::Current().Show(text, type, app ? app->GetAppName() : std::string());
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId)
{
    CWinApp* app = AfxGetApp();
    // The string id is loaded from the application's resources. Without an application the text is
    // empty, and the help id goes to an overload that ignores it.
    return AfxMessageBox(app ? app->GetResources().LoadString(stringId) : std::string(), type, helpId);
}
