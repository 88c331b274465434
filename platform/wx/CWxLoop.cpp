#include "platform/wx/CWxLoop.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

CWxLoop::CWxLoop(std::function<bool(long)> idle)
    : idle(std::move(idle)), events(std::make_unique<wxEvtHandler>()), dispatcher([this] { Wake(); }),
      previousLoop(CGuiLoop::Current()), previousDispatcher(CGuiDispatcher::Current()),
      previousTimers(CTimerService::Current())
{
    CGuiLoop::Install(this);
    CGuiDispatcher::Install(&dispatcher);
    CTimerService::Install(&timers);
    wxTheApp->Bind(wxEVT_IDLE, &CWxLoop::OnIdle, this);
}

CWxLoop::~CWxLoop()
{
    dispatcher.Shutdown();
    wxTheApp->Unbind(wxEVT_IDLE, &CWxLoop::OnIdle, this);
    CTimerService::Install(previousTimers);
    CGuiDispatcher::Install(previousDispatcher);
    CGuiLoop::Install(previousLoop);
}

int CWxLoop::Run()
{
    if (!quitting)
        wxTheApp->MainLoop();
    return exitCode;
}

void CWxLoop::Quit(int code)
{
    exitCode = code;
    if (quitting.exchange(true))
        return;
    // Any thread: the GUI thread ends the runs.
    events->CallAfter([this] { EndRuns(); });
}

void CWxLoop::EndRuns()
{
    EndModalDialogs();
    // The main loop ends once it runs again: nested runs end first, then its next idle step
    // comes here again.
    wxEventLoopBase* main = wxTheApp->GetMainLoop();
    if (main && wxEventLoopBase::GetActive() == main)
        main->Exit(exitCode);
    else
        wxWakeUpIdle();
}

void CWxLoop::RunModal(const std::function<bool()>& done)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    // done() is asked again after every event, and at least every 50 ms in case another
    // thread made it true.
    while (!done() && !quitting)
        loop.DispatchTimeout(50);
}

bool CWxLoop::PumpWaiting()
{
    wxTheApp->Yield(true);
    dispatcher.ServePending();
    return !quitting;
}

void CWxLoop::Wake()
{
    // One queued wake-up serves everything posted until it runs.
    if (wakePending.exchange(true))
        return;
    events->CallAfter([this] {
        wakePending = false;
        dispatcher.ServePending();
    });
}

void CWxLoop::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (quitting)
    {
        EndRuns();
        return;
    }
    if (!idle)
        return;
    if (idle(idleCount))
    {
        ++idleCount;
        event.RequestMore();
    }
    else
    {
        idleCount = 0;
    }
}

void CWxLoop::EndModalDialogs()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
}
