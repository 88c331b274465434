#pragma once
// The render server's window under Xvfb: its application object on wx, driven by a script from
// inside its event loop, with real HTTP clients (curl) on threads of their own.

#include "platform/wx/CWxFramePeer.h"
#include "platform/wx/CWxMessageBox.h"
#include "platform/wx/RunWxApplication.h"
#include "platform/window/CMessageSink.h"
#include "server/CMainFrame.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace servergui {

// A port nobody listens on now, within the range the settings dialog accepts (1 to 65535).
inline int FreePort()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 7919u + attempt * 104729u) % 12000u);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free)
            return port;
    }
    return 0;
}

// A profile that holds nothing but the port, so parallel runs do not meet on 8080.
inline void WriteProfilePort(const std::string& home, int port)
{
    std::filesystem::create_directories(home + "/config/Orvanta");
    std::ofstream(home + "/config/Orvanta/OrvantaServer.ini") << "[settings]\nportno=" << port << "\n";
}

// curl's reply to a GET, or "" when it failed.
inline std::string HttpGet(int port, const std::string& target)
{
    const std::string command = "curl -s -S --max-time 60 'http://127.0.0.1:" + std::to_string(port) + target + "'";
    std::string reply;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            reply.append(chunk, n);
        pclose(pipe);
    }
    return reply;
}

// A request answered on a thread of its own while the GUI thread goes on.
class CClientRequest
{
public:
    CClientRequest(int port, std::string target)
    {
        worker = std::thread([this, port, target = std::move(target)] {
            std::string answer = HttpGet(port, target);
            std::lock_guard<std::mutex> hold(lock);
            reply = std::move(answer);
            done = true;
        });
    }
    ~CClientRequest() { worker.join(); }
    bool Done() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }
    std::string Reply() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return reply;
    }

private:
    mutable std::mutex lock;
    bool done = false;
    std::string reply;
    std::thread worker;
};

inline std::string Page(const std::string& body)
{
    return "<html><head><title>OrvantaServer</title></head><body><h1>OrvantaServer</h1><p>" + body + "</body></html>\n";
}

// The server's application object with a hook at the start of InitInstance (the script starts
// there, so that it also serves the start-up message boxes) and one at its end.
class CTestServerApp : public CorvantaserverApp
{
public:
    bool InitInstance() override
    {
        if (starting)
            starting();
        const bool ok = CorvantaserverApp::InitInstance();
        if (ok && started)
            started();
        return ok;
    }

    CMainFrame* Frame() const { return static_cast<CMainFrame*>(GetMainWnd()); }
    CorvantaserverView* View() const
    {
        return Frame() ? static_cast<CorvantaserverView*>(Frame()->GetActiveView()) : nullptr;
    }
    CorvantaserverDoc* Doc() const { return View() ? View()->GetDocument() : nullptr; }

    std::function<void()> starting;
    std::function<void()> started;
};

// Runs the application on wx with the command-line arguments given; its exit status.
inline int RunServer(CWinApp& app, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "orvantaserver");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return RunWxApplication(app, static_cast<int>(arguments.size()), argv.data());
}

inline wxFrame* FrameWindow(CTestServerApp& app)
{
    return app.Frame() ? static_cast<wxFrame*>(WxWindowOf(app.Frame())) : nullptr;
}

inline int WxId(CTestServerApp& app, UINT command)
{
    return static_cast<CWxFramePeer*>(app.Frame()->GetPeer())->WxId(command);
}

inline wxDialog* ShownDialog(const wxString& title)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog && dialog->IsShownOnScreen() && dialog->IsModal() && dialog->GetTitle() == title)
            return dialog;
    return nullptr;
}

inline CWxMessageBox* ShownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CWxMessageBox*>(window); box && box->IsShownOnScreen() && box->IsModal())
            return box;
    return nullptr;
}

// A real click: the pointer moves onto the window and presses (XTest).
inline void Click(wxWindow* window)
{
    wxUIActionSimulator mouse;
    const wxRect r = window->GetScreenRect();
    mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    mouse.MouseClick();
}

// The steps that confirm a message box showing text, with the server's caption and the type
// asked for (the exclamation icon unless said otherwise).
inline void ConfirmMessage(CGuiScript& script, const std::string& text, UINT type = MB_ICONEXCLAMATION)
{
    script.Then("message " + text, [] { return ShownMessage() != nullptr; },
                [text, type] {
                    CWxMessageBox* box = ShownMessage();
                    EXPECT_EQ(box->GetText().utf8_string(), text);
                    EXPECT_EQ(box->GetType(), type);
                    EXPECT_EQ(box->GetTitle(), "OrvantaServer");
                    box->EndModal(wxID_OK);
                });
}

// With an empty profile the start shows these two, the first before the window exists.
inline void ConfirmStartMessages(CGuiScript& script)
{
    ConfirmMessage(script, "Audio device '' not found, using default device");
    ConfirmMessage(script, "Could not load HRIR data - check settings");
}

// The main window is on the screen, painted, with its first update pass done.
inline bool Settled(CTestServerApp& app)
{
    wxFrame* frame = FrameWindow(app);
    return frame && frame->IsShownOnScreen() && !app.Frame()->GetCommandStates().empty() &&
        FrameWindow(app)->GetStatusBar() && FrameWindow(app)->GetStatusBar()->GetStatusText(2) != "AZ=-999";
}

// Xvfb's screen file mapped for reading, for a thread that watches a few pixels change while
// the GUI thread is busy (reading the whole picture each time would be too slow to see a
// state that lasts milliseconds). Pixels as the file holds them (32 bits each).
class CScreenFile
{
public:
    CScreenFile()
    {
        const int fd = open(CScreenShot::XvfbScreenPath().c_str(), O_RDONLY);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        size = static_cast<std::size_t>(info.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED)
            return;
        map = static_cast<const unsigned char*>(mapped);
        const auto word = [this](int i) {
            const unsigned char* p = map + 4 * i;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        };
        bytesPerLine = word(12);
        pixels = map + word(0) + 12 * word(19);
    }
    ~CScreenFile()
    {
        if (map != nullptr)
            munmap(const_cast<unsigned char*>(map), size);
    }
    CScreenFile(const CScreenFile&) = delete;
    CScreenFile& operator=(const CScreenFile&) = delete;

    bool IsOpen() const { return map != nullptr; }
    std::vector<std::uint32_t> Area(const CRect& r) const
    {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(r.Width()) * r.Height());
        for (int y = 0; y < r.Height(); ++y)
            std::memcpy(&words[static_cast<std::size_t>(y) * r.Width()],
                        pixels + static_cast<std::size_t>(r.top + y) * bytesPerLine + 4 * r.left,
                        4 * static_cast<std::size_t>(r.Width()));
        return words;
    }

private:
    const unsigned char* map = nullptr;
    std::size_t size = 0;
    std::size_t bytesPerLine = 0;
    const unsigned char* pixels = nullptr;
};

inline CRect ScreenRect(const wxRect& r)
{
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

} // namespace servergui
