/*
 * Applies "/set" in phases. Under parameterLock, SetKey writes each scene value straight into the
 * document and defers the rest to AfterWalk. After that lock is released, the wall-filter length
 * goes to the room model under roomLock, capture is switched under captureLock and the capture
 * list's lock, and head-tracking messages are posted to the main window. A refresh is requested
 * only when some parsed number was counted as a change.
 */
#include "server/HandleSet.h"

#include "server/CorvantaserverDoc.h"
#include "server/MainWindow.h"
#include "server/ParameterWalk.h"
#include "server/ParseBoundedNumber.h"
#include "server/ServerIds.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr double kDegreesPerRadianOverPi = 0.3183098861837907;

// One table row: a key, the float member of the document it writes, and its range. clearsBands
// marks the reflection keys, which discard the band gains.
struct FloatKey {
    const char* key;
    float CorvantaserverDoc::*member;
    float minimum;
    float maximum;
    bool clearsBands;
};

const FloatKey kRoomKeys[] = {
    {"room_width", &CorvantaserverDoc::room_width, 1.0f, 100.0f, false},
    {"room_depth", &CorvantaserverDoc::room_depth, 1.0f, 100.0f, false},
    {"room_height", &CorvantaserverDoc::room_height, 1.0f, 100.0f, false},
    {"reflect_wall", &CorvantaserverDoc::reflect_wall, 0.0f, 0.999f, true},
    {"reflect_floor", &CorvantaserverDoc::reflect_floor, 0.0f, 0.999f, true},
    {"reflect_ceiling", &CorvantaserverDoc::reflect_ceiling, 0.0f, 0.999f, true},
};

const char* const kBandKeys[CorvantaserverDoc::kBands] = {"gain_0125", "gain_0250", "gain_0500", "gain_1000",
                                                          "gain_2000", "gain_4000", "gain_8000"};

// What the walk leaves to do once the scene values are stored: the work that takes other locks
// or reaches the GUI thread.
struct AfterWalk {
    std::optional<int> wallFilterLength;
    std::optional<bool> capture;
    // Each pair becomes one WM_HEAD_TRACKING message. Type 0 or 1 switches tracking with an angle
    // of 0, type 2 carries an azimuth and type 3 an elevation, both in whole degrees.
    std::vector<std::pair<WPARAM, LPARAM>> headTracking; // in the map's order
};

// Stores one key; false when it is not a key of "/set".
bool SetKey(CorvantaserverDoc& doc, const std::string& key, const std::string& value, int& changes,
            int currentFilterLength, AfterWalk& after)
{
    const char* text = value.c_str();
    for (const FloatKey& k : kRoomKeys) {
        if (key != k.key)
            continue;
        float& member = doc.*k.member;
        member = static_cast<float>(ParseBoundedNumber(text, &changes, k.minimum, member, k.maximum));
        // A reflection coefficient replaces any band gains. Every gain is zeroed, and this counts
        // as a change only when bands were in use.
        if (k.clearsBands) {
            if (doc.bandCount != 0)
                ++changes;
            std::fill(std::begin(doc.bandGain), std::end(doc.bandGain), 0.0f);
            doc.bandCount = 0;
        }
        return true;
    }
    for (int i = 0; i < CorvantaserverDoc::kBands; ++i) {
        if (key != kBandKeys[i])
            continue;
        doc.bandGain[i] = static_cast<float>(ParseBoundedNumber(text, &changes, 0.0f, doc.bandGain[i], 0.999f));
        // This count is provisional; HandleSet recomputes it from the gains once the walk ends.
        doc.bandCount = CorvantaserverDoc::kBands;
        return true;
    }
    if (key == "gain_irlen") {
        // An earlier gain_irlen in the same request wins over the room model's value, so change
        // counting compares against the latest value given.
        const int current = after.wallFilterLength.value_or(currentFilterLength);
        after.wallFilterLength =
            static_cast<int>(ParseBoundedNumber(text, &changes, 31.0f, static_cast<float>(current), 511.0f));
    } else if (key == "listener_x") {
        // The listener is clamped to the room size stored at this moment. A room_width in the same
        // request applies first only if the map yields it earlier.
        doc.listener.x = static_cast<float>(ParseBoundedNumber(text, &changes, 0.0f, doc.listener.x, doc.room_width));
    } else if (key == "listener_y") {
        doc.listener.y = static_cast<float>(ParseBoundedNumber(text, &changes, 0.0f, doc.listener.y, doc.room_depth));
    } else if (key == "listener_z") {
        doc.listener.z = static_cast<float>(ParseBoundedNumber(text, &changes, 0.0f, doc.listener.z, doc.room_height));
    } else if (key == "listener_azimuth") {
        // Stored as given: no wrapping.
        float& azimuth = doc.listener.direction.azimuth;
        azimuth = static_cast<float>(ParseBoundedNumber(text, &changes, -kPi, azimuth, kPi));
    } else if (key == "listener_elevation") {
        float& elevation = doc.listener.direction.elevation;
        elevation = static_cast<float>(ParseBoundedNumber(text, &changes, -kHalfPi, elevation, kHalfPi));
    } else if (key == "render_mode") {
        doc.render_mode = static_cast<int>(
            ParseBoundedNumber(text, &changes, 0.0f, static_cast<float>(doc.render_mode.load()), 15.0f));
    } else if (key == "render_errors") {
        doc.render_errors = static_cast<int>(
            ParseBoundedNumber(text, &changes, 0.0f, static_cast<float>(doc.render_errors.load()), 1.0f));
    } else if (key == "reverb_time") {
        // The longest reverberation is 65000 samples expressed in seconds. At 48000 Hz that is
        // 65000 / 48000, about 1.354 s.
        const auto longest = static_cast<float>(65000.0 / doc.mixer_rate);
        doc.reverb_time = static_cast<float>(ParseBoundedNumber(text, &changes, 0.0f, doc.reverb_time, longest));
    } else if (key == "head_tracking") {
        after.headTracking.emplace_back(static_cast<WPARAM>(static_cast<int>(BoundedNumber(value, 0.0, 1.0))), 0);
    } else if (key == "head_track_azimuth" || key == "head_track_elevation") {
        // An empty angle posts no message.
        if (value.empty())
            return true;
        const bool azimuth = key == "head_track_azimuth";
        const double v = azimuth ? ParseBoundedNumber(text, &changes, -kPi, 0.0f, kPi)
                                 : ParseBoundedNumber(text, &changes, -kHalfPi, -100.0f, kHalfPi);
        // Radians to whole degrees, truncated toward zero. 1.5707964 gives 90, and -0.5 gives
        // -28.6, which becomes -28.
        const auto degrees = static_cast<int>(v * 180.0 * kDegreesPerRadianOverPi);
        after.headTracking.emplace_back(azimuth ? 2 : 3, degrees);
    } else if (key == "capture") {
        if (!value.empty())
            after.capture = static_cast<int>(BoundedNumber(value, 0.0, 1.0)) == 1;
    } else {
        return false;
    }
    return true;
}

// Returns the index of the highest band with a positive gain, plus one. Gains set only at index 2
// give 3, and all-zero gains give 0.
int BandCount(const CorvantaserverDoc& doc)
{
    for (int i = CorvantaserverDoc::kBands - 1; i >= 0; --i)
        if (doc.bandGain[i] > 0.0f)
            return i + 1;
    return 0;
}
} // namespace

int HandleSet(const CMapStringToString& parameters, CorvantaserverDoc* doc)
{
    int result = 1;
    int changes = 0;
    int filterLength;
    {
        std::lock_guard<std::mutex> hold(doc->roomLock);
        // This is read before parameterLock is taken, so the two locks are never held together
        // here.
        filterLength = doc->roomModel.wantedFilterLength;
    }
    AfterWalk after;
    {
        // One request's values are stored together: the GUI thread never sees half of them.
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        ForEachParameter(parameters, [&](const std::string& key, const std::string& value) {
            // An unknown key makes the result 0, but the walk goes on with the remaining keys.
            if (!SetKey(*doc, key, value, changes, filterLength, after))
                result = 0;
        });
        doc->bandCount = BandCount(*doc);
    }
    if (after.wallFilterLength) {
        std::lock_guard<std::mutex> hold(doc->roomLock);
        // This is applied only after parameterLock is released.
        doc->roomModel.SetWallFilterLength(*after.wallFilterLength);
    }
    if (after.capture) {
        const bool on = *after.capture;
        // Freed once both locks are released: the render thread waits for no more than splices.
        CCaptureList::Buffers retiredAudio;
        std::deque<CTrackerBuffer> retiredTracker;
        std::lock_guard<std::mutex> hold(doc->captureLock);
        std::lock_guard<std::mutex> holdAudio(doc->captureList.lock);
        // Switching capture on from off discards earlier captured audio and tracker data.
        // Switching it on while already on keeps them.
        if (on && !doc->capture) {
            doc->captureList.Clear(retiredAudio);
            retiredTracker.swap(doc->trackerList);
        }
        doc->capture = on;
    }
    const HWND frame = MainWindow();
    // The messages are posted, not sent: the GUI thread handles them later, in the order they were
    // collected.
    for (const auto& [type, angle] : after.headTracking)
        ::PostMessage(frame, WM_HEAD_TRACKING, type, angle);
    // head_tracking and capture values are read with BoundedNumber and never counted, so they
    // alone trigger no refresh.
    if (changes > 0)
        doc->RequestRefresh();
    return result;
}
