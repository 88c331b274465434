#pragma once
#include "platform/IAudioEndpoint.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An endpoint simulated in memory for deterministic tests of the stream loops. Time is simulated:
// every wait of a started stream is one device period (render: the device plays a period of the
// queued frames; capture: a packet arrives), until the device has signalled `signalledPeriods`
// times; after that waits time out at once, as a device that stopped signalling would after the
// full time-out. The record shows what the stream did.
class CMemoryAudioEndpoint : public IAudioEndpoint
{
public:
    struct Settings {
        EDataFlow flow = eRender;
        std::wstring name = L"Memory endpoint";
        int rate = 44100;
        int channels = 2;
        int periodFrames = 441;
        int signalledPeriods = -1;        // -1: without end
        std::vector<float> captureSignal; // interleaved device frames, then zeros
        bool silentPackets = false;       // capture packets are flagged silent
        int wallMicrosPerPeriod = 0;      // real time each period takes (threaded tests)
        // Render: waits (numbered from 1 after the start) that wake late, with the periods the
        // device plays during each (one for the others); a gap is one underrun.
        std::map<int, int> periodsAtWait;
        HRESULT activateResult = S_OK;
        HRESULT initializeResult = S_OK;
    };

    // What the streams did, readable once they have ended.
    struct Record {
        std::vector<float> released;           // render: frames handed back, device channels
        std::vector<std::uint32_t> requested;  // render: frames of each GetBuffer
        std::vector<std::uint32_t> releaseCounts;
        std::uint32_t bufferFrames = 0;
        std::int64_t bufferDuration = 0;
        int activations = 0;
        int clientsAlive = 0;
        int starts = 0;
        int stops = 0;
        int timeouts = 0;
        std::uint32_t lastTimeoutMs = 0;
        std::atomic<int> capturedPackets{0}; // read while a capture thread runs
    };

    explicit CMemoryAudioEndpoint(Settings settings);
    EDataFlow GetDataFlow() const override { return settings.flow; }
    std::wstring GetFriendlyName() const override { return settings.name; }
    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override;

    const Settings settings;
    std::shared_ptr<Record> record;
};
