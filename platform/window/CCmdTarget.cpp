/*
 * Looks up a command ID in this target's own command and update tables, each keyed by an inclusive
 * ID range, and runs the matching handler.
 */
#include "platform/window/CCmdTarget.h"

bool CCmdTarget::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui)
{
    return DispatchOwn(id, code, ui);
}

bool CCmdTarget::DispatchOwn(UINT id, CmdCode code, CCmdUI* ui)
{
    auto find = [id](const auto& table) {
        // Linear scan in key order: the first range containing id wins, so overlapping ranges go
        // to the lower start.
        for (auto it = table.begin(); it != table.end(); ++it)
            if (id >= it->first.first && id <= it->first.second)
                return it;
        return table.end();
    };
    if (code == CmdCode::Update)
    {
        auto it = find(updates);
        if (it == updates.end())
            return false;
        // A copy: the handler may destroy this target, and with it the table.
        auto handler = it->second;
        handler(ui);
        return true;
    }
    auto it = find(commands);
    if (it == commands.end())
        return false;
    if (code == CmdCode::Command)
    {
        auto handler = it->second;
        handler(id);
    }
    return true;
}
