#pragma once
// A desktop program without a display for tests: the application object on a memory list of
// clocked null endpoints, the single-document template with the scene document, a frame and the
// view, recorded message boxes and scripted file dialogs, and a scratch folder for scene files.
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "tests/FloatWav.h"

#include "platform/CMemoryEndpointEnumerator.h"
#include "platform/window/CCmdUI.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CRecordingFileDialogs.h"
#include "platform/window/CRecordingMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace desktoptest {

constexpr UINT kDocResource = 128;

inline const CResources& Resources()
{
    static const CResources table = [] {
        CResources r;
        r.strings[AFX_IDS_APP_TITLE] = "orvanta";
        r.strings[kDocResource] =
            "orvanta\n\norvanta\norvanta Files (*.ovn)\n.ovn\norvanta.Document\norvanta.Document";
        return r;
    }();
    return table;
}

// A signal that changes at every sample, within [-0.5, 0.5), on the grid of 16-bit samples (so
// that sox, which converts through 32-bit integers, reads it unchanged).
inline std::vector<float> TestSignal(int count, unsigned seed)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& s : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = static_cast<float>(static_cast<int>(x % 32768u) - 16384) / 32768.0f;
    }
    return v;
}

class DesktopFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMemoryEndpointEnumerator::InstallClockedNull();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        startDir = here;
        char pattern[] = "/tmp/orvantadesktopXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        app = std::make_unique<COrvantaApp>();
        app->SetResources(&Resources());
        ASSERT_EQ(app->devices.Initialize(), S_OK);
        app->AddDocTemplate(CSingleDocTemplate::Create<COrvantaDoc, CFrameWnd, COrvantaView>(kDocResource));
    }

    void TearDown() override
    {
        if (app != nullptr && app->GetDocTemplate() != nullptr)
            app->GetDocTemplate()->CloseDocument();
        app.reset();
        SetAudioEndpointEnumerator(nullptr);
        // The reader makes each scene's folder the current directory.
        ASSERT_EQ(chdir(startDir.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // File > New; the document, or null.
    COrvantaDoc* New() { return static_cast<COrvantaDoc*>(app->GetDocTemplate()->OpenDocumentFile(nullptr)); }
    // File > Open of a scene with this text, written into the scratch folder as name.
    bool OpenScene(const std::string& text, const std::string& name = "scene.ovn")
    {
        const std::string path = Write(name, text);
        return app->GetDocTemplate()->OpenDocumentFile(path.c_str()) != nullptr;
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    COrvantaDoc* Doc() const { return static_cast<COrvantaDoc*>(app->GetDocTemplate()->GetDocument()); }
    COrvantaView* View() const
    {
        CFrameWnd* frame = app->GetDocTemplate()->GetFrame();
        return frame != nullptr ? static_cast<COrvantaView*>(frame->GetActiveView()) : nullptr;
    }
    // A menu command sent to the view, which routes it on to the document and the application.
    void Command(UINT id) { ASSERT_TRUE(View()->OnCmdMsg(id, CmdCode::Command, nullptr)); }
    bool Enabled(UINT id)
    {
        CCmdUI ui(id);
        View()->OnCmdMsg(id, CmdCode::Update, &ui);
        return ui.enabled;
    }
    std::size_t CapturedFrames()
    {
        std::lock_guard<std::mutex> guard(Doc()->captureList.lock);
        return static_cast<std::size_t>(Doc()->captureList.Frames());
    }
    static std::string DataFile(const char* name) { return std::string(ORVANTA_DATA_DIR) + "/hrir/" + name; }

    CRecordingMessageSink messages;
    CRecordingFileDialogs dialogs;
    std::unique_ptr<COrvantaApp> app;
    std::string dir;
    std::string startDir;
};

} // namespace desktoptest
