#include "server/DispatchRequest.h"

#include "audio/CHeadTracker.h"
#include "platform/window/CWinApp.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/FormatText.h"
#include "server/ServerIds.h"
#include "server/http/CHttpRequest.h"

#include <cstdlib>
#include <string>

namespace {
const char* const kTitle = "OrvantaServer";
const char* const kHeading = "<h1>OrvantaServer</h1><p>";

std::string Page(const std::string& title, const std::string& body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The "select" mask of "/play" and "/pause": all slots without one.
WPARAM SelectedSources(const CHttpRequest& request)
{
    std::string select;
    const int mask = request.parameters.Lookup("select", select) ? std::atoi(select.c_str()) : -1;
    return static_cast<WPARAM>(static_cast<unsigned>(mask));
}

std::string StatusReport(CorvantaserverDoc& doc)
{
    const CorvantaserverApp& app = *ServerApp();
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
    const CorvantaserverView* view = GetActiveServerView();
    std::string r;
    r += FormatText("server_version %g\n", 1.81);
    r += FormatText("render_device %s\n", app.RenderDeviceName().c_str());
    r += FormatText("mixer_rate %d\n", doc.mixer_rate);
    r += FormatText("mixer_level %g\n", static_cast<double>(doc.mixer_level));
    r += FormatText("reverb_time %g\n", static_cast<double>(doc.reverb_time));
    r += FormatText("hrir_filename %s\n", filename.c_str());
    r += FormatText("hrir_max_pca %d\n", doc.hrir_max_pca);
    r += FormatText("hrir_pca %d\n", doc.hrir_pca);
    r += FormatText("room_width %g\n", static_cast<double>(doc.room_width));
    r += FormatText("room_depth %g\n", static_cast<double>(doc.room_depth));
    r += FormatText("room_height %g\n", static_cast<double>(doc.room_height));
    r += FormatText("reflect_wall %g\n", static_cast<double>(doc.reflect_wall));
    r += FormatText("reflect_floor %g\n", static_cast<double>(doc.reflect_floor));
    r += FormatText("reflect_ceiling %g\n", static_cast<double>(doc.reflect_ceiling));
    for (int i = 0; i < CorvantaserverDoc::kBands; ++i)
        r += FormatText("gain_%04d %g\n", static_cast<int>(doc.bandFreq[i]), static_cast<double>(doc.bandGain[i]));
    r += FormatText("gain_irlen %d\n", filterLength);
    r += FormatText("listener_x %g\n", static_cast<double>(doc.listener.x));
    r += FormatText("listener_y %g\n", static_cast<double>(doc.listener.y));
    r += FormatText("listener_z %g\n", static_cast<double>(doc.listener.z));
    r += FormatText("listener_azimuth %g\n", static_cast<double>(doc.listener.direction.azimuth));
    r += FormatText("listener_elevation %g\n", static_cast<double>(doc.listener.direction.elevation));
    r += FormatText("head_tracker %d\n", CHeadTracker::found ? 1 : 0);
    r += FormatText("head_tracking %d\n", view != nullptr ? view->trackerOn.load() : 0);
    r += FormatText("capture %d\n", doc.capture ? 1 : 0);
    r += FormatText("equalisation_ir %d\n", doc.equalisation_ir);
    r += FormatText("reverberation_ir %d\n", doc.reverberation_ir);
    r += FormatText("render_mode %d\n", doc.render_mode.load());
    r += FormatText("render_errors %d\n", doc.render_errors.load());
    r += FormatText("busy_status %d\n", doc.busy_status.load());
    r += FormatText("render_status %d\n", doc.render_status.load());
    return r;
}
} // namespace

int DispatchRequest(CHttpRequest* request, CorvantaserverDoc* document)
{
    const std::string& path = request->path;
    const HWND mainWindow = AfxGetApp()->GetMainWndHandle();
    if (path == "/") {
        request->page = Page(kTitle, std::string(kHeading) + "On-line");
    } else if (path == "/reset") {
        request->page = Page(kTitle, std::string(kHeading) + "Reset");
        ::PostMessage(mainWindow, WM_RESET_SCENE);
    } else if (path == "/play") {
        ::SendMessage(mainWindow, WM_PLAY_SOURCES, SelectedSources(*request));
        request->page = Page(kTitle, std::string(kHeading) + "Play<p>OK\n");
    } else if (path == "/pause") {
        ::SendMessage(mainWindow, WM_PAUSE_SOURCES, SelectedSources(*request));
        request->page = Page(kTitle, std::string(kHeading) + "Pause<p>OK\n");
    } else if (path == "/status") {
        request->page = Page(kTitle, std::string(kHeading) + "Status<p><pre>\n" + StatusReport(*document) +
                                         "</pre></p>\n");
    } else {
        request->status = "404 Not Found";
        request->page = Page("Unsupported URL", "<h1>URL unsupported</h1>Path was : '" + path + "'\n");
    }
    return 0;
}
