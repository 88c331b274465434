#include "server/HandleSource.h"

#include "audio/CAudioSource.h"
#include "engine/SlowWorkProbe.h"
#include "scene/SceneBounds.h"
#include "server/CCommandOrder.h"
#include "server/CorvantaserverDoc.h"
#include "server/ParameterWalk.h"
#include "server/ParseBoundedNumber.h"
#include "server/ReadPayloadWav.h"

#include <cstring>
#include <memory>

namespace {
// An upload read and brought to the mixer rate.
struct Upload {
    std::unique_ptr<CAudioSource> signal;
    bool unreadable = false;
};

bool IsWavImage(const unsigned char* data, int length)
{
    return data != nullptr && length >= 4 && std::memcmp(data, "RIFF", 4) == 0;
}

// Reads the image and converts it to the mixer rate here, before sourceLock is taken: the render
// thread waits for that lock, and a conversion takes far longer than a block. The conversion is
// the one the source makes itself (a scratch source with the fixed level, which keeps its gain).
void ReadUpload(const unsigned char* data, int length, int mixerRate, Upload& upload)
{
    upload.signal.reset();
    upload.unreadable = true;
    if (!IsWavImage(data, length))
        return;
    float* left;
    float* right;
    int rate = 0;
    const int frames = ReadPayloadWav(data, length, &left, &right, &rate);
    const std::unique_ptr<float[]> ownedLeft(left);
    const std::unique_ptr<float[]> ownedRight(right);
    if (frames <= 0)
        return;
    auto signal = std::make_unique<CAudioSource>();
    signal->level = -100.0f;
    ReachSlowWork("upload");
    signal->SetSamples(frames, left, right, rate, mixerRate);
    // The source refuses a conversion that would make it too long, and cannot reach some rates.
    if (signal->frames <= 0 || signal->rate != mixerRate)
        return;
    upload.signal = std::move(signal);
    upload.unreadable = false;
}
} // namespace

int HandleSource(const CMapStringToString& parameters, CorvantaserverDoc* doc, const unsigned char* data,
                 int dataLength)
{
    int index = -1;
    double level = -100.0;
    int fix = 0;
    double x = -1.0;
    double y = -1.0;
    double z = -1.0;
    int noPosition = 0;
    int loop = -1;
    int rewind = 0;
    Upload upload;
    int changes = 0;
    int result = 1;
    // Taken as the request arrives, before its upload is converted.
    const CCommandOrder::Ticket ticket = doc->commandOrder.Take();

    float roomWidth, roomDepth, roomHeight;
    int mixerRate;
    float mixerLevel;
    CPosition listener;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        roomWidth = doc->room_width;
        roomDepth = doc->room_depth;
        roomHeight = doc->room_height;
        mixerRate = doc->mixer_rate;
        mixerLevel = doc->mixer_level;
        listener = doc->listener;
    }

    ForEachParameter(parameters, [&](const std::string& key, const std::string& value) {
        const char* text = value.c_str();
        if (key == "source_index") {
            if (!value.empty())
                index = static_cast<int>(BoundedNumber(value, 0.0, 100.0));
        } else if (key == "source_level") {
            if (value.compare(0, 3, "fix") == 0)
                fix = 1;
            else if (!value.empty())
                level = BoundedNumber(value, -100.0, 100.0);
        } else if (key == "source_x" || key == "source_y" || key == "source_z") {
            double& coordinate = key == "source_x" ? x : key == "source_y" ? y : z;
            const float extent = key == "source_x" ? roomWidth : key == "source_y" ? roomDepth : roomHeight;
            if (value == "none")
                noPosition = 1;
            else
                coordinate = ParseBoundedNumber(text, &changes, 0.0f, static_cast<float>(coordinate), extent);
        } else if (key == "source_loop") {
            if (!value.empty())
                loop = static_cast<int>(BoundedNumber(value, 0.0, 1.0));
        } else if (key == "source_reset") {
            rewind = 1;
        } else if (key == "payload") {
            ReadUpload(data, dataLength, mixerRate, upload);
        } else if (key == "source") {
            ReadUpload(reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()), mixerRate,
                       upload);
        } else {
            result = 0;
        }
    });
    if (upload.unreadable)
        result = 0;

    if (index >= 0 && index < CorvantaserverDoc::kMaxSources) {
        std::lock_guard<std::mutex> hold(doc->sourceLock);
        CCommandOrder& order = doc->commandOrder;
        // Each part is written only when no later request (or reset) has written it meanwhile.
        const auto claim = [&](CCommandOrder::SlotPart part) { return order.Claim(index, part, ticket); };
        CAudioSource*& slot = doc->sources[index];
        // A failed upload leaves an empty slot empty, and so does a request that a reset overtook.
        if (slot == nullptr && !upload.unreadable && claim(CCommandOrder::kExists))
            slot = new CAudioSource;
        if (slot != nullptr) {
            CAudioSource& source = *slot;
            const auto fx = static_cast<float>(x);
            const auto fy = static_cast<float>(y);
            const auto fz = static_cast<float>(z);
            if ((x >= 0.0 || noPosition != 0) && claim(CCommandOrder::kPlacement)) {
                if (x >= 0.0) {
                    source.position = CPosition(fx, fy, fz);
                    source.noPosition = 0;
                    if (index == 0) {
                        std::lock_guard<std::mutex> parameters(doc->parameterLock);
                        if (doc->sourcePoint.Differs(fx, fy, fz) != 0)
                            ++changes;
                        doc->sourcePoint = CVector3(fx, fy, fz);
                    }
                }
                if (noPosition != 0)
                    source.noPosition = 1;
            }
            // Read, converted and measured before the lock: only the arrays change hands here,
            // and the old ones leave with the scratch source, freed after the lock.
            if (upload.signal && claim(CCommandOrder::kSamples))
                source.SwapSamples(*upload.signal);
            if ((fix != 0 || level > -100.0) && claim(CCommandOrder::kLevel)) {
                if (fix != 0) {
                    source.gain = 1.0f;
                    source.level = -100.0f;
                } else {
                    // A reference level far below the request's range (a scene may set -200 dB)
                    // would make the source louder than any scene may.
                    source.SetLevel(static_cast<float>(LevelAboveReference(level, mixerLevel)));
                }
            }
            if (loop >= 0 && claim(CCommandOrder::kLoop))
                source.loop = loop != 0 ? 1 : 0;
            if (rewind != 0 && claim(CCommandOrder::kRewind))
                source.playIndex = 0;
        }
    } else {
        result = 0;
    }
    upload.signal.reset();

    if (changes > 0)
        doc->RequestRefresh();
    // The sources face the listener; under sourceLock, since a reset may delete them meanwhile.
    {
        std::lock_guard<std::mutex> hold(doc->sourceLock);
        for (CAudioSource* source : doc->sources)
            if (source != nullptr)
                source->position.PointAtPosition(listener);
    }
    return result;
}
