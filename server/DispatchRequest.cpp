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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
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

// The listener answers from the document's construction on, before the first New has set the
// scene's defaults and before the main window and its view exist (a scene given on the command
// line may take a while to load). A command that changes the scene waits for them, that long at
// most: done earlier, the New would undo it, and the messages it sends or posts would go nowhere.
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

// Waits until the main window's view exists; false when none came in time or none can come.
bool AwaitView(const CorvantaserverDoc& document)
{
    if (ViewExists())
        return true;
    ++waitingForView;
    const auto end = std::chrono::steady_clock::now() + kViewWait;
    while (!ViewExists() && ViewMayCome(document) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --waitingForView;
    return ViewExists();
}

// The commands that change the scene or what plays.
bool ChangesScene(const std::string& path)
{
    static const char* const kPaths[] = {"/reset", "/set", "/source", "/play", "/pause", "/uploadreverb",
                                         "/equalisation"};
    return std::any_of(std::begin(kPaths), std::end(kPaths), [&](const char* p) { return path == p; });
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

// A binary reply: an uploaded body goes first (the connection frees data, which the image or the
// text then takes).
void StartDownload(CHttpRequest& request)
{
    request.page = Page("", "");
    request.binary = 1;
    std::free(request.data);
    request.data = nullptr;
    request.dataLength = 0;
}

// A download that could not be made is refused: one too large for a reply (or for memory)
// rather than sent with a wrapped size; one beyond the memory that the images of the downloads
// under way may hold with 503, until some of them have been sent.
void FinishDownload(CHttpRequest& request, int result, const char* contentType)
{
    if (result >= 0) {
        request.contentType = contentType;
        return;
    }
    std::free(request.data);
    request.data = nullptr;
    request.dataLength = 0;
    request.binary = 0;
    if (result == CorvantaserverDoc::kDownloadBusy) {
        request.status = "503 Service Unavailable";
        request.page = Page("Server busy", "<h1>Server busy</h1>");
    } else {
        request.status = "500 Internal Server Error";
        request.page = Page("Download too large", "<h1>Download too large</h1>");
    }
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
    // A command that cannot be carried out (the server stops, or start-up never ends) is
    // answered with an error and leaves everything as it was.
    const bool ready = !ChangesScene(path) || AwaitView(*document);
    if (path == "/") {
        r.page = Page(kTitle, kHeading + "On-line");
    } else if (path == "/reset") {
        // The reply follows the reset: a command sent after it is not undone by it.
        const bool reset = ready && ::SendMessage(MainWindow(), WM_RESET_SCENE) != 0;
        r.page = Page(kTitle, kHeading + "Reset" + (reset ? "" : Result(0)));
    } else if (path == "/set") {
        r.page = Page(kTitle, kHeading + "SetParameters" + Result(ready ? HandleSet(r.parameters, document) : 0));
    } else if (path == "/get") {
        std::string text;
        HandleGet(r.parameters, document, &text);
        r.page = Page(kTitle, kHeading + "GetParameters" + "<p><pre>\n" + text + "\n</pre>\n" + "<p>OK\n");
    } else if (path == "/source") {
        const int result = ready ? HandleSource(r.parameters, document, r.data, r.dataLength) : 0;
        r.page = Page(kTitle, kHeading + "Source" + Result(result));
    } else if (path == "/play") {
        const bool played = ready && ::SendMessage(MainWindow(), WM_PLAY_SOURCES, SelectedSources(r)) != 0;
        r.page = Page(kTitle, kHeading + "Play" + Result(played ? 1 : 0));
    } else if (path == "/pause") {
        if (ready)
            ::SendMessage(MainWindow(), WM_PAUSE_SOURCES, SelectedSources(r));
        r.page = Page(kTitle, kHeading + "Pause" + Result(ready ? 1 : 0));
    } else if (path == "/status") {
        r.page = Page(kTitle, kHeading + "Status<p><pre>\n" + StatusReport(*document) + "</pre></p>\n");
    } else if (path == "/download") {
        StartDownload(r);
        FinishDownload(r, document->GetCapturedAudioWav(&r.data, &r.dataLength, r.imageCharge), "audio/wav");
    } else if (path == "/tracker") {
        StartDownload(r);
        char* text = nullptr;
        const int result = document->GetTrackerLog(&text, &r.dataLength, r.imageCharge);
        r.data = reinterpret_cast<unsigned char*>(text);
        FinishDownload(r, result, "text/plain");
    } else if (path == "/uploadreverb") {
        const int result = ready ? HandleUploadReverb(document, r.parameters, r.data, r.dataLength) : 0;
        r.page = Page(kTitle, kHeading + "Reverberation" + Result(result));
    } else if (path == "/downloadreverb") {
        StartDownload(r);
        FinishDownload(r, document->GetReverbWav(&r.data, &r.dataLength, r.imageCharge), "audio/wav");
    } else if (path == "/equalisation") {
        const int result = ready ? HandleEqualisation(document, r.parameters, r.data, r.dataLength) : 0;
        r.page = Page(kTitle, kHeading + "Equalisation" + Result(result));
    } else if (path == "/header") {
        r.page = Page("some HTTP header details", HeaderTable(r));
    } else {
        r.status = "404 Not Found";
        r.page = Page("Unsupported URL", "<h1>URL unsupported</h1>Path was : '" + HtmlEscape(path) + "'\n");
    }
    return 0;
}
