// A scene document from arbitrary bytes, opened by the desktop program as File > Open does (after
// File > New, so that every input starts from the same document), then played as Play does: the
// filters updated and a few blocks pulled through the render callback. Every sample must be
// finite; each input's work and memory are bounded (CPU time here, memory by the options).
#include "FuzzSupport.h"

#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "engine/ImageResponse.h"

#include "platform/CMemoryEndpointEnumerator.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CRecordingMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
using namespace fuzzsupport;

constexpr UINT kDocResource = 128;

struct Desktop {
    CStartFolder start;
    std::string folder = MakeDataFolder("desktopscene");
    CRecordingMessageSink messages;
    CResources resources;
    std::unique_ptr<COrvantaApp> app;
    CWorkBudget budget{10.0};

    Desktop()
    {
        const std::string home = folder + "/home";
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        CMemoryEndpointEnumerator::InstallClockedNull();
        resources.strings[AFX_IDS_APP_TITLE] = "orvanta";
        resources.strings[kDocResource] =
            "orvanta\n\norvanta\norvanta Files (*.ovn)\n.ovn\norvanta.Document\norvanta.Document";
        app = std::make_unique<COrvantaApp>();
        app->SetResources(&resources);
        if (app->devices.Initialize() != S_OK)
            std::abort();
        app->AddDocTemplate(CSingleDocTemplate::Create<COrvantaDoc, CFrameWnd, COrvantaView>(kDocResource));
        // An open computes its late response at once: rooms that take seconds are refused here,
        // or one input would take more than its budget under the sanitizers.
        SetLateWorkBudget(1.0e7);
    }

    COrvantaView* View() const
    {
        CFrameWnd* frame = app->GetDocTemplate()->GetFrame();
        return frame != nullptr ? static_cast<COrvantaView*>(frame->GetActiveView()) : nullptr;
    }
};

Desktop& Program()
{
    static Desktop* desktop = new Desktop; // lives to the end: its threads may still run at exit
    return *desktop;
}
} // namespace

extern "C" const char* __asan_default_options()
{
    // Freed memory held back for use-after-free reports would count against the memory bound.
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Desktop& d = Program();
    const std::string path = d.folder + "/scene.ovn";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    d.budget.Begin();
    CSingleDocTemplate* docs = d.app->GetDocTemplate();
    if (docs->OpenDocumentFile(nullptr) == nullptr)
        std::abort();
    const bool opened = docs->OpenDocumentFile(path.c_str()) != nullptr;
    d.start.Restore();
    COrvantaView* view = d.View();
    if (view == nullptr)
        std::abort();
    // As Play does before the render thread starts; the thread's place is taken by this one.
    view->UpdateFilters(false);
    RenderBlocks(view, 5, opened ? "scene opened" : "scene refused");
    d.messages.Clear();
    d.budget.End();
    return 0;
}
