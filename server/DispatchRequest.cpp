#include "server/DispatchRequest.h"

#include "platform/window/CGuiDispatcher.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/HandleEqualisation.h"
#include "server/HandleGet.h"
#include "server/HandleSet.h"
#include "server/HandleSource.h"
#include "server/HandleUploadReverb.h"
#include "server/HtmlEscape.h"
#include "server/MainWindow.h"
#include "server/ServerIds.h"
#include "server/StatusReport.h"
#include "server/http/CHttpRequest.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
const char* const kTitle = "OrvantaServer";
const std::string kHeading = "<h1>OrvantaServer</h1><p>";

std::string Page(const std::string& title, const std::string& body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

const char* Result(int result)
{
    return result != 0 ? "<p>OK\n" : "<p>Error\n";
}

// The listener answers before the main window and its view exist (a scene or a large HRIR set
// may take a while to load): a play waits for them that long at most, since only the view can
// carry it out.
constexpr auto kViewWait = std::chrono::seconds(30);
std::atomic<int> waitingForView{0};

bool ViewExists()
{
    return MainWindow() != nullptr && GetActiveServerView() != nullptr;
}

// A view can still come: a GUI loop runs and neither it nor the server is stopping.
bool ViewMayCome(const CorvantaserverDoc& document)
{
    const CGuiDispatcher* gui = CGuiDispatcher::Current();
    return gui != nullptr && !gui->IsShutDown() && !document.IsStopping();
}

// Sends a play to the main window once its view exists; false when none came in time, none can
// come any more, or the play was not carried out.
bool Play(const CorvantaserverDoc& document, WPARAM mask)
{
    if (!ViewExists()) {
        ++waitingForView;
        const auto end = std::chrono::steady_clock::now() + kViewWait;
        while (!ViewExists() && ViewMayCome(document) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --waitingForView;
        if (!ViewExists())
            return false;
    }
    return ::SendMessage(MainWindow(), WM_PLAY_SOURCES, mask) != 0;
}

// The "select" mask of "/play" and "/pause": all slots without one.
WPARAM SelectedSources(const CHttpRequest& request)
{
    std::string select;
    const int mask = request.parameters.Lookup("select", select) ? std::atoi(select.c_str()) : -1;
    return static_cast<WPARAM>(static_cast<unsigned>(mask));
}

std::string HeaderTable(const CHttpRequest& request)
{
    const auto row = [](const char* name, const std::string& value) {
        return std::string("<tr><td>") + name + "</td><td>" + HtmlEscape(value) + "</td></tr>";
    };
    return "<table>" + row("Accept:", request.accept) + row("Accept-Encoding:", request.acceptEncoding) +
        row("Accept-Language:", request.acceptLanguage) + row("User-Agent:", request.userAgent) + "</table>";
}

// The uploaded body goes before a reply image takes its place (the connection frees data).
void DropUpload(CHttpRequest& request)
{
    std::free(request.data);
    request.data = nullptr;
    request.dataLength = 0;
}

// A download too large for a reply (or for memory) is refused rather than sent with a wrapped
// size.
void RefuseDownload(CHttpRequest& request)
{
    DropUpload(request);
    request.binary = 0;
    request.status = "500 Internal Server Error";
    request.page = Page("Download too large", "<h1>Download too large</h1>");
}

void WavReply(CHttpRequest& request, int frames)
{
    request.contentType = "audio/wav";
    if (frames < 0)
        RefuseDownload(request);
}
} // namespace

int RequestsWaitingForView()
{
    return waitingForView.load();
}

int DispatchRequest(CHttpRequest* request, CorvantaserverDoc* document)
{
    CHttpRequest& r = *request;
    const std::string& path = r.path;
    if (path == "/") {
        r.page = Page(kTitle, kHeading + "On-line");
    } else if (path == "/reset") {
        r.page = Page(kTitle, kHeading + "Reset");
        ::PostMessage(MainWindow(), WM_RESET_SCENE);
    } else if (path == "/set") {
        r.page = Page(kTitle, kHeading + "SetParameters" + Result(HandleSet(r.parameters, document)));
    } else if (path == "/get") {
        std::string text;
        HandleGet(r.parameters, document, &text);
        r.page = Page(kTitle, kHeading + "GetParameters" + "<p><pre>\n" + text + "\n</pre>\n" + "<p>OK\n");
    } else if (path == "/source") {
        const int result = HandleSource(r.parameters, document, r.data, r.dataLength);
        r.page = Page(kTitle, kHeading + "Source" + Result(result));
    } else if (path == "/play") {
        const bool played = Play(*document, SelectedSources(r));
        r.page = Page(kTitle, kHeading + "Play" + Result(played ? 1 : 0));
    } else if (path == "/pause") {
        ::SendMessage(MainWindow(), WM_PAUSE_SOURCES, SelectedSources(r));
        r.page = Page(kTitle, kHeading + "Pause<p>OK\n");
    } else if (path == "/status") {
        r.page = Page(kTitle, kHeading + "Status<p><pre>\n" + StatusReport(*document) + "</pre></p>\n");
    } else if (path == "/download") {
        r.page = Page("", "");
        r.binary = 1;
        DropUpload(r);
        WavReply(r, document->GetCapturedAudioWav(&r.data, &r.dataLength));
    } else if (path == "/tracker") {
        r.page = Page("", "");
        r.binary = 1;
        DropUpload(r);
        char* text = nullptr;
        if (document->GetTrackerLog(&text, &r.dataLength) < 0) {
            RefuseDownload(r);
        } else {
            r.data = reinterpret_cast<unsigned char*>(text);
            r.contentType = "text/plain";
        }
    } else if (path == "/uploadreverb") {
        const int result = HandleUploadReverb(document, r.parameters, r.data, r.dataLength);
        r.page = Page(kTitle, kHeading + "Reverberation" + Result(result));
    } else if (path == "/downloadreverb") {
        r.page = Page("", "");
        r.binary = 1;
        DropUpload(r);
        WavReply(r, document->GetReverbWav(&r.data, &r.dataLength));
    } else if (path == "/equalisation") {
        const int result = HandleEqualisation(document, r.parameters, r.data, r.dataLength);
        r.page = Page(kTitle, kHeading + "Equalisation" + Result(result));
    } else if (path == "/header") {
        r.page = Page("some HTTP header details", HeaderTable(r));
    } else {
        r.status = "404 Not Found";
        r.page = Page("Unsupported URL", "<h1>URL unsupported</h1>Path was : '" + HtmlEscape(path) + "'\n");
    }
    return 0;
}
