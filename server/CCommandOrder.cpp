/*
 * Hands out increasing tickets and keeps, for each slot part and each response, the latest ticket
 * that wrote it, so a write goes ahead only when its ticket is newer than the stored one.
 */
#include "server/CCommandOrder.h"

#include <algorithm>

CCommandOrder::Ticket CCommandOrder::Take()
{
    return next.fetch_add(1);
}

namespace {
bool ClaimStamp(CCommandOrder::Ticket& stamp, CCommandOrder::Ticket ticket)
{
    // Equal tickets are refused too: with stamp 5, tickets 4 and 5 fail and 6 is taken.
    if (ticket <= stamp)
        return false;
    stamp = ticket;
    return true;
}
} // namespace

bool CCommandOrder::Claim(int slot, SlotPart part, Ticket ticket)
{
    return ClaimStamp(slots[slot][part], ticket);
}

bool CCommandOrder::Claim(Response response, Ticket ticket)
{
    return ClaimStamp(responses[response], ticket);
}

void CCommandOrder::ClaimAll(Ticket ticket)
{
    for (auto& slot : slots)
        for (Ticket& stamp : slot)
            stamp = std::max(stamp, ticket);
    for (Ticket& stamp : responses)
        stamp = std::max(stamp, ticket);
}
