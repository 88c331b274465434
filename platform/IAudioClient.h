#pragma once
#include "platform/HResult.h"
#include "platform/WaveFormat.h"

#include <cstdint>

class CAudioEvent;

// Direction of an endpoint.
enum EDataFlow { eRender = 0, eCapture = 1 };

// Packet flag of a capture buffer: the packet holds silence, its data need not be read.
constexpr std::uint32_t AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

// One shared-mode, event-driven stream on an endpoint, in 32-bit float samples of the endpoint's
// mix format. Render: the loop asks for free space, fills it and hands it back. Capture: the loop
// takes the packets that have arrived. The event is set whenever space or data is ready.
class IAudioClient
{
public:
    virtual ~IAudioClient() = default;

    virtual HRESULT GetMixFormat(WaveFormat* format) = 0;
    // Default and minimum device period, in 100-ns units.
    virtual HRESULT GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) = 0;
    // bufferDuration in 100-ns units; format must be a 32-bit float format.
    virtual HRESULT Initialize(std::int64_t bufferDuration, const WaveFormat& format) = 0;
    virtual HRESULT GetBufferSize(std::uint32_t* frames) = 0;
    virtual HRESULT SetEventHandle(CAudioEvent* event) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // Stream errors (underruns, overruns) recovered since Initialize.
    virtual int GetRecoveredErrors() = 0;

    // Render side.
    virtual HRESULT GetCurrentPadding(std::uint32_t* queuedFrames) = 0;
    virtual HRESULT GetBuffer(std::uint32_t frames, float** data) = 0;
    virtual HRESULT ReleaseBuffer(std::uint32_t frames) = 0;

    // Capture side.
    virtual HRESULT GetNextPacketSize(std::uint32_t* frames) = 0;
    virtual HRESULT GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags) = 0;
    virtual HRESULT ReleaseCaptureBuffer(std::uint32_t frames) = 0;
};
