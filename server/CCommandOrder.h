#pragma once

#include <atomic>
#include <cstdint>

// The order in which the commands that change the source slots and the uploaded responses came
// in. Each command takes a ticket as it arrives; each part of a slot, and each response, keeps
// the ticket of the command that wrote it last. A command that took long (an upload being
// converted) thus never undoes what a later command or a reset wrote meanwhile: what a client
// sent later wins, part by part. Take runs on any thread; the stamps are guarded by the
// document's sourceLock.
class CCommandOrder
{
public:
    using Ticket = std::uint64_t;
    static constexpr int kSlots = 32;
    // kExists: the slot was made or emptied.
    enum SlotPart { kExists, kSamples, kPlacement, kLevel, kLoop, kRewind, kSlotParts };
    enum Response { kReverb, kEqualisation, kResponses };

    Ticket Take();
    // True when ticket is later than the part's last writer; it then becomes the last writer.
    bool Claim(int slot, SlotPart part, Ticket ticket);
    bool Claim(Response response, Ticket ticket);
    // A reset: ticket writes every part of every slot and both responses.
    void ClaimAll(Ticket ticket);

private:
    std::atomic<Ticket> next{1};
    Ticket slots[kSlots][kSlotParts] = {};
    Ticket responses[kResponses] = {};
};
