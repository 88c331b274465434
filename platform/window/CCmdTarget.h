#pragma once
#include "platform/window/CCmdUI.h"
#include "platform/window/CMessageTarget.h"

#include <functional>
#include <map>
#include <utility>

// How OnCmdMsg is asked: run the command, run its update handler, or only tell whether a
// command handler exists.
enum class CmdCode
{
    Command,
    Update,
    HasCommand
};

// A target of menu, toolbar and accelerator commands. Derived classes enter their handlers in
// their constructor:
//     MapCommand(ID_HEAD_TRACKER, &COrvantaView::OnHeadTracker);
//     MapCommandUpdate(ID_HEAD_TRACKER, &COrvantaView::OnUpdateHeadTracker);
// Views, documents, frames and the application route commands in the class library's order
// (view, document, frame, application); see CFrameWnd.
class CCmdTarget : public CMessageTarget
{
public:
    // True when this target (or one it routes to) has the handler; Command runs it, Update runs
    // the update handler on ui.
    virtual bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui);

protected:
    template <class T>
    void MapCommand(UINT id, void (T::*handler)())
    {
        T* self = static_cast<T*>(this);
        commands[{id, id}] = [self, handler](UINT) { (self->*handler)(); };
    }
    template <class T>
    void MapCommandRange(UINT first, UINT last, void (T::*handler)(UINT))
    {
        T* self = static_cast<T*>(this);
        commands[{first, last}] = [self, handler](UINT id) { (self->*handler)(id); };
    }
    template <class T>
    void MapCommandUpdate(UINT id, void (T::*handler)(CCmdUI*))
    {
        T* self = static_cast<T*>(this);
        updates[{id, id}] = [self, handler](CCmdUI* ui) { (self->*handler)(ui); };
    }
    template <class T>
    void MapCommandUpdateRange(UINT first, UINT last, void (T::*handler)(CCmdUI*))
    {
        T* self = static_cast<T*>(this);
        updates[{first, last}] = [self, handler](CCmdUI* ui) { (self->*handler)(ui); };
    }
    // This target's own tables only, without routing.
    bool DispatchOwn(UINT id, CmdCode code, CCmdUI* ui);

private:
    std::map<std::pair<UINT, UINT>, std::function<void(UINT)>> commands;
    std::map<std::pair<UINT, UINT>, std::function<void(CCmdUI*)>> updates;
};
