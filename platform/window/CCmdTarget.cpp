#include "platform/window/CCmdTarget.h"

bool CCmdTarget::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui)
{
    return DispatchOwn(id, code, ui);
}

bool CCmdTarget::DispatchOwn(UINT id, CmdCode code, CCmdUI* ui)
{
    auto find = [id](const auto& table) {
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
        it->second(ui);
        return true;
    }
    auto it = find(commands);
    if (it == commands.end())
        return false;
    if (code == CmdCode::Command)
        it->second(id);
    return true;
}
