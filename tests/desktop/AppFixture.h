/*
 * Each test gets its own temporary home, with the config and data variables pointed into it, plus
 * a memory endpoint list and the headless form; TearDown undoes all of these. Start builds a fresh
 * application and runs InitInstance, and Stop closes its documents and runs ExitInstance. Stop is
 * a no-op when no application exists, so a test may stop early and TearDown still calls it. The
 * profile helpers read and seed the ini file under the config folder, so a second Start in one
 * test reads what the first Stop wrote.
 */
#pragma once
// The desktop program's own application object started headless, as the program starts it: a
// temporary profile and data folder, a memory list of endpoints, recorded message boxes, modal
// dialogs answered by the test, and a scratch folder for scene files.
#include "desktop/CMainFrame.h"
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"

#include "platform/CMemoryAudioEndpoint.h"
#include "platform/CMemoryEndpointEnumerator.h"
#include "platform/window/CHeadlessForm.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CProfileStore.h"
#include "platform/window/CRecordingMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace desktoptest {

inline std::shared_ptr<IAudioEndpoint> NamedEndpoint(EDataFlow flow, const std::wstring& name)
{
    CMemoryAudioEndpoint::Settings settings;
    settings.flow = flow;
    settings.name = name;
    return std::make_shared<CMemoryAudioEndpoint>(settings);
}

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X's in place, so this must be a writable array; afterwards it holds
        // the created path.
        char pattern[] = "/tmp/orvanta-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        // These are set before Start so that the profile and the type registration land under
        // home, where ProfilePath looks.
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        startDir = here;
        endpoints = std::make_shared<CMemoryEndpointEnumerator>();
        // "Mic A" and "mic a" differ only in case, so name matching that picks the last match
        // lands on index 2.
        endpoints->capture = {NamedEndpoint(eCapture, L"Mic A"), NamedEndpoint(eCapture, L"Line In"),
                              NamedEndpoint(eCapture, L"mic a")};
        endpoints->render = {NamedEndpoint(eRender, L"Speakers"), NamedEndpoint(eRender, L"Headphones")};
        // The default capture endpoint is "Line In" at index 1, not the first one listed.
        endpoints->defaultCapture = endpoints->capture[1];
        endpoints->defaultRender = endpoints->render[0];
        SetAudioEndpointEnumerator(endpoints);
        // Install returns the form it replaced, which TearDown puts back.
        previousForm = CUiForm::Install(&form);
    }

    void TearDown() override
    {
        // Stopping first lets exit write the profile while the environment and enumerator are
        // still in place.
        Stop();
        CUiForm::Install(previousForm);
        SetAudioEndpointEnumerator(nullptr);
        ASSERT_EQ(chdir(startDir.c_str()), 0);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        // This overload reports failure through the error code instead of throwing inside
        // TearDown.
        std::filesystem::remove_all(home, ignored);
    }

    // InitInstance with these command-line arguments.
    bool Start(std::vector<std::string> arguments = {})
    {
        app = std::make_unique<COrvantaApp>();
        app->SetArguments(std::move(arguments));
        // A failed InitInstance still leaves the application in place, so Stop runs ExitInstance
        // on it.
        started = app->InitInstance();
        return started;
    }

    // The program's end: documents closed, ExitInstance.
    void Stop()
    {
        if (app == nullptr)
            return;
        app->CloseAllDocuments();
        app->ExitInstance();
        app.reset();
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = home + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string ProfilePath() const { return home + "/config/Vezodero/orvanta.ini"; }
    std::string Profile() const
    {
        std::ifstream in(ProfilePath());
        // A missing file yields an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SaveProfile(const std::string& text)
    {
        std::filesystem::create_directories(home + "/config/Vezodero");
        std::ofstream(ProfilePath()) << text;
    }

    // This returns null when there is no main window, for example after a failed start.
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app->GetMainWnd()); }
    COrvantaDoc* Doc() const { return static_cast<COrvantaDoc*>(app->GetDocTemplate()->GetDocument()); }
    COrvantaView* View() const { return static_cast<COrvantaView*>(Frame()->GetActiveView()); }

    CHeadlessLoop loop;
    CRecordingMessageSink messages;
    CHeadlessForm form;
    CUiForm* previousForm = nullptr;
    std::shared_ptr<CMemoryEndpointEnumerator> endpoints;
    std::unique_ptr<COrvantaApp> app;
    bool started = false;
    std::string home;
    std::string startDir;
};

} // namespace desktoptest
