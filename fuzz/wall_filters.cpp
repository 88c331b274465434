// Band tables as a scene file or an HTTP client may give them (any float, any order), designed into
// wall filters and used by the image method in a small room.
#include "engine/CHRIR.h"
#include "engine/CRoomModel.h"
#include "engine/FirDesign.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
float TakeFloat(const std::uint8_t*& data, std::size_t& size)
{
    float v = 0.0f;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int count = 1 + data[0] % 9;
    const int order = 16 + data[1] % 64;
    data += 2;
    size -= 2;
    std::vector<float> frequencies(count), gains(count);
    for (int i = 0; i < count; ++i) {
        frequencies[i] = TakeFloat(data, size);
        gains[i] = TakeFloat(data, size);
    }

    // The design on its own, with the raw points.
    std::vector<float> points = frequencies;
    std::vector<float> taps(order | 1);
    if (count >= 2)
        DesignFIR(order, points.data(), gains.data(), count, taps.data());

    // The same table as a room's walls: a short response keeps each run quick.
    CRoomModel room;
    room.random.Seed(1);
    room.SetRoomSize(3.0f, 2.5f, 2.0f);
    room.SetListener(1.0f, 1.2f, 1.1f, 0.0f, 0.0f);
    room.SetSourcePosition(2.1f, 0.7f, 1.4f);
    room.SetBandGains(count, frequencies.data(), gains.data());
    std::vector<float> left(600), right(600);
    room.GetRoomResponse(600, left.data(), right.data());
    CHRIR wall, early;
    room.GetWallFilter(&wall);
    room.SetListener(1.5f, 1.2f, 1.1f, 0.0f, 0.0f);
    room.GetEarlyResponse(&early);
    room.GetRoomResponse(600, left.data(), right.data());
    room.MatchLateLevel(&early);
    return 0;
}
