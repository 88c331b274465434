/*
 * Builds the plain-text status reply from the document, the application and the active view. Each
 * group of values is copied under the lock that guards it, one lock at a time, each released
 * before the next is taken. The text is then written from those copies. The atomics, the capture
 * flag and the head-tracker flag are read directly while the text is written.
 */
#include "server/StatusReport.h"

#include "audio/CHeadTracker.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/FormatText.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr double kServerVersion = 1.81;

// The values under parameterLock, copied at once.
struct Parameters {
    int maxPca;
    int pca;
    int mixerRate;
    float mixerLevel;
    float reverbTime;
    float room[3];
    float reflect[3];
    float bandFreq[CorvantaserverDoc::kBands];
    float bandGain[CorvantaserverDoc::kBands];
    CPosition listener;
};

// Takes parameterLock once for all the fields. The initializer leaves the band arrays empty, and
// they are copied after it, still under the lock.
Parameters CopyParameters(CorvantaserverDoc& doc)
{
    std::lock_guard<std::mutex> hold(doc.parameterLock);
    Parameters p{doc.hrir_max_pca,
                 doc.hrir_pca,
                 doc.mixer_rate,
                 doc.mixer_level,
                 doc.reverb_time,
                 {doc.room_width, doc.room_depth, doc.room_height},
                 {doc.reflect_wall, doc.reflect_floor, doc.reflect_ceiling},
                 {},
                 {},
                 doc.listener};
    std::copy(std::begin(doc.bandFreq), std::end(doc.bandFreq), p.bandFreq);
    std::copy(std::begin(doc.bandGain), std::end(doc.bandGain), p.bandGain);
    return p;
}
} // namespace

std::string StatusReport(CorvantaserverDoc& doc)
{
    const Parameters p = CopyParameters(doc);
    std::string filename;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        filename = doc.hrir_filename;
    }
    int filterLength;
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        filterLength = doc.roomModel.wantedFilterLength;
    }
    int equalisationLength;
    int reverbLength;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        equalisationLength = doc.equalisation_ir;
        reverbLength = doc.reverberation_ir;
    }
    // Before the view exists, and once it is gone, head tracking is off.
    const CorvantaserverView* view = GetActiveServerView();
    // Widens each float to double for the %g conversions.
    const auto g = [](float value) { return static_cast<double>(value); };
    std::string r;
    r += FormatText("server_version %g\n", kServerVersion);
    r += FormatText("render_device %s\n", ServerApp()->RenderDeviceName().c_str());
    r += FormatText("mixer_rate %d\n", p.mixerRate);
    r += FormatText("mixer_level %g\n", g(p.mixerLevel));
    r += FormatText("reverb_time %g\n", g(p.reverbTime));
    r += FormatText("hrir_filename %s\n", filename.c_str());
    r += FormatText("hrir_max_pca %d\n", p.maxPca);
    r += FormatText("hrir_pca %d\n", p.pca);
    r += FormatText("room_width %g\n", g(p.room[0]));
    r += FormatText("room_depth %g\n", g(p.room[1]));
    r += FormatText("room_height %g\n", g(p.room[2]));
    r += FormatText("reflect_wall %g\n", g(p.reflect[0]));
    r += FormatText("reflect_floor %g\n", g(p.reflect[1]));
    r += FormatText("reflect_ceiling %g\n", g(p.reflect[2]));
    for (int i = 0; i < CorvantaserverDoc::kBands; ++i)
        r += FormatText("gain_%04d %g\n", static_cast<int>(p.bandFreq[i]), g(p.bandGain[i]));
    r += FormatText("gain_irlen %d\n", filterLength);
    r += FormatText("listener_x %g\n", g(p.listener.x));
    r += FormatText("listener_y %g\n", g(p.listener.y));
    r += FormatText("listener_z %g\n", g(p.listener.z));
    r += FormatText("listener_azimuth %g\n", g(p.listener.direction.azimuth));
    r += FormatText("listener_elevation %g\n", g(p.listener.direction.elevation));
    // This line reports only that a tracker was found; the next line reports whether the view has
    // tracking switched on.
    r += FormatText("head_tracker %d\n", CHeadTracker::found.load(std::memory_order_relaxed) ? 1 : 0);
    r += FormatText("head_tracking %d\n", view != nullptr ? view->trackerOn.load() : 0);
    r += FormatText("capture %d\n", doc.capture ? 1 : 0);
    r += FormatText("equalisation_ir %d\n", equalisationLength);
    r += FormatText("reverberation_ir %d\n", reverbLength);
    // The last four are atomics of the document, each loaded on its own, so they need not agree
    // with one another.
    r += FormatText("render_mode %d\n", doc.render_mode.load());
    r += FormatText("render_errors %d\n", doc.render_errors.load());
    r += FormatText("busy_status %d\n", doc.busy_status.load());
    r += FormatText("render_status %d\n", doc.render_status.load());
    return r;
}
