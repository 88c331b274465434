#include "platform/CAudioEvent.h"
#include "platform/CClockedNullEndpoint.h"
#include "platform/CSimulatedStreamTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {
using namespace std::chrono_literals;

std::unique_ptr<IAudioClient> Client(EDataFlow flow, std::shared_ptr<IStreamTime> time = IStreamTime::Monotonic())
{
    std::unique_ptr<IAudioClient> client;
    EXPECT_EQ(CClockedNullEndpoint(flow, std::move(time)).Activate(&client), S_OK);
    WaveFormat format{};
    EXPECT_EQ(client->GetMixFormat(&format), S_OK);
    EXPECT_EQ(format.sampleRate, 48000u);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(client->Initialize(400000, format), S_OK);
    EXPECT_EQ(client->Initialize(400000, format), AUDCLNT_E_ALREADY_INITIALIZED);
    return client;
}

// Played frames drain with the clock; when nothing is left the underrun is counted and the stream
// goes on from the frames written next.
TEST(CClockedNullEndpoint, RenderDrainsWithTheClockAndRecoversFromUnderruns)
{
    CAudioEvent event;
    auto client = Client(eRender);
    std::uint32_t frames = 0;
    ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
    EXPECT_EQ(frames, 1920u);
    ASSERT_EQ(client->SetEventHandle(&event), S_OK);
    float* data = nullptr;
    ASSERT_EQ(client->GetBuffer(frames, &data), S_OK);
    ASSERT_EQ(client->ReleaseBuffer(frames), S_OK);
    std::uint32_t queued = 0;
    client->GetCurrentPadding(&queued);
    EXPECT_EQ(queued, 1920u) << "nothing plays before the start";
    EXPECT_FALSE(event.Wait(1)) << "no signal before the start";
    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_TRUE(event.Wait(100));
    client->GetCurrentPadding(&queued);
    EXPECT_LT(queued, 1920u);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    client->GetCurrentPadding(&queued);
    EXPECT_EQ(queued, 0u);
    EXPECT_GE(client->GetRecoveredErrors(), 1);
    // The 480 frames written next are what plays: never more than they queue. They last 10 ms,
    // which a loaded machine may let pass before the padding is read: write again until it is
    // read in time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        ASSERT_EQ(client->GetBuffer(480, &data), S_OK);
        ASSERT_EQ(client->ReleaseBuffer(480), S_OK);
        client->GetCurrentPadding(&queued);
        ASSERT_LE(queued, 480u);
    } while (queued == 0 && std::chrono::steady_clock::now() < end);
    EXPECT_GT(queued, 0u);
    EXPECT_EQ(client->GetBuffer(1921, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    client->Stop();
}

// On a time of the test's own: one gap is one underrun, however often the stream looks at the device
// before it writes again (rendering takes time, during which the clock runs on), and the device
// plays again from the moment frames are written.
TEST(CClockedNullEndpoint, OneUnderrunPerGap)
{
    auto time = std::make_shared<CSimulatedStreamTime>();
    CAudioEvent event;
    auto client = Client(eRender, time);
    ASSERT_EQ(client->SetEventHandle(&event), S_OK);
    float* data = nullptr;
    std::uint32_t queued = 0;
    const auto padding = [&] {
        EXPECT_EQ(client->GetCurrentPadding(&queued), S_OK);
        return queued;
    };
    ASSERT_EQ(client->GetBuffer(1920, &data), S_OK);
    ASSERT_EQ(client->ReleaseBuffer(1920), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    // Paced by the test's time: the first wait ends at the first period's end.
    ASSERT_TRUE(event.Wait(2000));
    EXPECT_EQ(padding(), 1440u);
    EXPECT_EQ(client->GetRecoveredErrors(), 0);

    // A stall of 45 ms: the 40 ms buffer ran dry.
    time->Advance(45ms);
    EXPECT_EQ(padding(), 0u);
    EXPECT_EQ(client->GetRecoveredErrors(), 1);
    // The pass renders for a while, looking at the device again: the same gap.
    time->Advance(3ms);
    EXPECT_EQ(padding(), 0u);
    ASSERT_EQ(client->GetBuffer(1920, &data), S_OK);
    time->Advance(500us);
    ASSERT_EQ(client->ReleaseBuffer(1920), S_OK);
    EXPECT_EQ(client->GetRecoveredErrors(), 1);
    // Playing again from the write: 10 ms later a period has played.
    EXPECT_EQ(padding(), 1920u);
    time->Advance(10ms);
    EXPECT_EQ(padding(), 1440u);
    EXPECT_EQ(client->GetRecoveredErrors(), 1);

    // A gap nobody looks at until the next write is still one underrun.
    time->Advance(100ms);
    ASSERT_EQ(client->ReleaseBuffer(480), S_OK);
    EXPECT_EQ(client->GetRecoveredErrors(), 2);
    EXPECT_EQ(padding(), 480u);
    time->Advance(5ms);
    EXPECT_EQ(padding(), 240u);
    // Stopped while dry and started again: no underrun of its own.
    time->Advance(20ms);
    EXPECT_EQ(padding(), 0u);
    EXPECT_EQ(client->GetRecoveredErrors(), 3);
    ASSERT_EQ(client->Stop(), S_OK);
    time->Advance(20ms);
    ASSERT_EQ(client->ReleaseBuffer(960), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    EXPECT_EQ(padding(), 960u);
    time->Advance(10ms);
    EXPECT_EQ(padding(), 480u);
    EXPECT_EQ(client->GetRecoveredErrors(), 3);
    client->Stop();
}

// Like a device's event, set at every period boundary: a stream that is behind (its pass took
// longer than a period) finds it set and goes on at once; a stream in time sleeps to the next
// boundary.
TEST(CClockedNullEndpoint, AWaitAfterAMissedBoundaryReturnsAtOnce)
{
    auto time = std::make_shared<CSimulatedStreamTime>();
    CAudioEvent event;
    auto client = Client(eRender, time);
    ASSERT_EQ(client->SetEventHandle(&event), S_OK);
    float* data = nullptr;
    ASSERT_EQ(client->GetBuffer(1920, &data), S_OK);
    ASSERT_EQ(client->ReleaseBuffer(1920), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    const auto start = time->Now();
    ASSERT_TRUE(event.Wait(2000));
    EXPECT_EQ(time->Now() - start, 10ms) << "to the first boundary";
    time->Advance(25ms); // a pass that took two and a half periods
    ASSERT_TRUE(event.Wait(2000));
    EXPECT_EQ(time->Now() - start, 35ms) << "at once";
    ASSERT_TRUE(event.Wait(2000));
    EXPECT_EQ(time->Now() - start, 40ms) << "to the next boundary";
    EXPECT_EQ(time->Sleeps(), 2);
    client->Stop();
}

// Capture delivers silent packets of one period as time passes; a backlog beyond the buffer is
// dropped and counted.
TEST(CClockedNullEndpoint, CaptureDeliversSilentPackets)
{
    CAudioEvent event;
    auto client = Client(eCapture);
    ASSERT_EQ(client->SetEventHandle(&event), S_OK);
    std::uint32_t packet = 1;
    client->GetNextPacketSize(&packet);
    EXPECT_EQ(packet, 0u);
    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_TRUE(event.Wait(100));
    client->GetNextPacketSize(&packet);
    ASSERT_EQ(packet, 480u);
    float* data = nullptr;
    std::uint32_t frames = 0, flags = 0;
    ASSERT_EQ(client->GetCaptureBuffer(&data, &frames, &flags), S_OK);
    EXPECT_EQ(frames, 480u);
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
    for (std::uint32_t i = 0; i < 2 * frames; ++i)
        ASSERT_EQ(data[i], 0.0f);
    client->ReleaseCaptureBuffer(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Stopped, no more packets arrive while the backlog is read, however slowly.
    client->Stop();
    int packets = 0;
    for (client->GetNextPacketSize(&packet); packet != 0; client->GetNextPacketSize(&packet)) {
        client->GetCaptureBuffer(&data, &frames, &flags);
        client->ReleaseCaptureBuffer(frames);
        ++packets;
    }
    EXPECT_EQ(packets, 4) << "a 40 ms buffer holds four 10 ms packets";
    EXPECT_GE(client->GetRecoveredErrors(), 1);
}
} // namespace
