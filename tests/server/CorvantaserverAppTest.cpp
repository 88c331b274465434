/*
 * Tests the conversion of settings to and from thousandths, the limit on reverberation time, and
 * how the application reads, checks and stores its profile settings, finds its render device and
 * starts up. AppFixture points the XDG folders at a temporary directory so the profile file is new
 * for each fixture. It also installs a global enumerator of in-memory audio endpoints before the
 * application looks for devices. Each case that changes the profile or expects messages builds its
 * own fixture, so the stored file and the recorded messages start empty. The destructor closes any
 * document that start-up created and then removes the global enumerator.
 */
#include "ServerTestSupport.h"

#include "platform/window/CProfileStore.h"
#include "server/ServerSettings.h"

#include <climits>
#include <fstream>
#include <sstream>

using namespace servertest;

namespace {

// Each case pairs a stored count of thousandths with the float it must equal exactly, up to the
// largest unsigned value.
TEST(ServerSettings, ThousandthsReadAsStored)
{
    const struct {
        unsigned stored;
        float value;
    } cases[] = {{50, 0.05f}, {80000, 80.0f}, {699, 0.699f}, {1473, 1.473f}, {0, 0.0f}, {4294967295u, 4294967.295f}};
    for (const auto& c : cases)
        EXPECT_EQ(FromThousandths(c.stored), c.value) << c.stored;
}

// The cases show rounding to the nearest thousandth (0.0004 gives 0, 0.0005 gives 1). Negative
// values give 0, and values past the unsigned range give UINT_MAX.
TEST(ServerSettings, ThousandthsAreWrittenRounded)
{
    const struct {
        float value;
        unsigned stored;
    } cases[] = {{0.7f, 700},   {80.0f, 80000}, {1.473f, 1473}, {1.354f, 1354}, {4.062f, 4062}, {0.0f, 0},
                 {-3.0f, 0},    {0.0004f, 0},   {0.0005f, 1},   {1e10f, UINT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(ToThousandths(c.value), c.stored) << c.value;
    // Read back and saved again, every stored value stays as it was.
    for (unsigned t = 0; t <= 200000; ++t)
        ASSERT_EQ(ToThousandths(FromThousandths(t)), t);
}

// LimitReverbTime returns whether it shortened the time and writes the result back through its
// argument. The expected results are 65000 samples over the rate, cut down to whole thousandths:
// 65000 / 44100 = 1.4739 gives 1.473, and 65000 / 16000 = 4.0625 gives 4.062.
TEST(ServerSettings, ReverberationTimeIsLimitedToTheLongestResponse)
{
    const struct {
        float reverb;
        int srate;
        bool limited;
        float result;
    } cases[] = {{5.0f, 44100, true, 1.473f},   {5.0f, 48000, true, 1.354f},  {5.0f, 16000, true, 4.062f},
                 {1.0f, 44100, false, 1.0f},    {1.625f, 40000, false, 1.625f}, // exactly 65000 samples
                 {1.474f, 44100, true, 1.473f}, {0.0f, 44100, false, 0.0f}};
    for (const auto& c : cases) {
        // The time is copied out of the const table because LimitReverbTime changes it in place.
        float reverb = c.reverb;
        EXPECT_EQ(LimitReverbTime(reverb, c.srate), c.limited) << c.reverb << " " << c.srate;
        EXPECT_EQ(reverb, c.result) << c.reverb << " " << c.srate;
    }
}

// The application alone, with profile settings in a temporary folder.
struct AppFixture {
    // This member is declared first, so it is destroyed last and the folder outlives the
    // application that writes into it.
    TempDir home;
    CHeadlessLoop loop;
    CRecordingMessageSink messages;
    // The pointer is shared, so the fixture can still fill and inspect the endpoints after handing
    // them to SetAudioEndpointEnumerator.
    std::shared_ptr<CMemoryEndpointEnumerator> endpoints = std::make_shared<CMemoryEndpointEnumerator>();
    CorvantaserverApp app;

    // By default there is one render endpoint. An empty list leaves none, but a default render
    // endpoint and a default capture endpoint are always added.
    explicit AppFixture(std::vector<std::wstring> renderNames = {L"Memory endpoint"})
    {
        // The last argument of 1 overwrites any value left by an earlier fixture, so every profile
        // goes to this fixture's own folder.
        setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
        for (const std::wstring& name : renderNames) {
            CMemoryAudioEndpoint::Settings settings;
            settings.name = name;
            endpoints->render.push_back(std::make_shared<CMemoryAudioEndpoint>(settings));
        }
        CMemoryAudioEndpoint::Settings fallback;
        fallback.name = L"Default";
        endpoints->defaultRender = std::make_shared<CMemoryAudioEndpoint>(fallback);
        CMemoryAudioEndpoint::Settings capture;
        capture.flow = eCapture;
        endpoints->defaultCapture = std::make_shared<CMemoryAudioEndpoint>(capture);
        SetAudioEndpointEnumerator(endpoints);
        app.SetRegistryKey("Orvanta");
    }
    ~AppFixture()
    {
        // Only InitInstance creates a template; tests that only read or store settings leave it
        // null.
        if (app.GetDocTemplate() != nullptr)
            app.GetDocTemplate()->CloseDocument();
        SetAudioEndpointEnumerator(nullptr);
    }
    // Returns the whole profile text. When no file has been written, the stream fails to open and
    // the result is empty, which the defaults test relies on.
    std::string Ini() const
    {
        std::ifstream in(home.File("config/Orvanta/OrvantaServer.ini"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST(CorvantaserverApp, AnEmptyProfileGivesTheDefaults)
{
    AppFixture f;
    f.app.ReadSettings();
    EXPECT_EQ(f.app.srate, 44100);
    EXPECT_EQ(f.app.portno, 8080);
    EXPECT_EQ(f.app.RenderDeviceName(), "");
    EXPECT_EQ(f.app.hrirname, "");
    EXPECT_EQ(f.app.spherical, 0);
    EXPECT_EQ(f.app.nullhead, 0);
    EXPECT_EQ(f.app.reverb, 0.05f);
    EXPECT_EQ(f.app.level, 80.0f);
    EXPECT_EQ(f.app.npca, 0);
    EXPECT_TRUE(f.messages.Texts().empty());
    EXPECT_EQ(f.Ini(), ""); // reading writes nothing
}

// Every rate a scene may give is kept as stored; one that nothing can run at is replaced by the
// default with a message. The reverberation time is limited silently.
TEST(CorvantaserverApp, StoredSettingsAreReadAndLimited)
{
    // Each case gives the stored rate and reverberation time and the expected rate, time and
    // message. The other stored keys are the same in every case.
    const struct {
        const char* srate;
        const char* reverb;
        int rate;
        float time;
        const char* message;
    } cases[] = {
        {"44100", "5000", 44100, 1.473f, ""},
        {"16000", "4061", 16000, 4.061f, ""},
        {"96000", "300", 96000, 0.3f, ""},
        {"8000", "300", 8000, 0.3f, ""},
        {"1000", "300", 1000, 0.3f, ""},
        {"768000", "300", 768000, 0.084f, ""},
        {"0", "300", 44100, 0.3f, "Mixer sampling rate 0 Hz cannot be used, using 44100 Hz"},
        {"-5", "50", 44100, 0.05f, "Mixer sampling rate -5 Hz cannot be used, using 44100 Hz"},
        {"999", "50", 44100, 0.05f, "Mixer sampling rate 999 Hz cannot be used, using 44100 Hz"},
        {"768001", "50", 44100, 0.05f, "Mixer sampling rate 768001 Hz cannot be used, using 44100 Hz"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps earlier profiles and messages out.
        AppFixture f;
        CProfileStore profile = f.app.GetProfile();
        profile.WriteProfileString("settings", "srate", c.srate);
        profile.WriteProfileString("settings", "reverb", c.reverb);
        // 65250 thousandths of a dB must read back as 65.25.
        profile.WriteProfileString("settings", "level", "65250");
        profile.WriteProfileString("settings", "render", "Speakers");
        profile.WriteProfileString("settings", "npca", "12");
        f.app.ReadSettings();
        EXPECT_EQ(f.app.srate, c.rate) << c.srate;
        EXPECT_EQ(f.app.reverb, c.time) << c.srate << " " << c.reverb;
        EXPECT_EQ(f.app.level, 65.25f);
        EXPECT_EQ(f.app.RenderDeviceName(), "Speakers");
        EXPECT_EQ(f.app.npca, 12);
        const std::vector<std::string> texts = f.messages.Texts();
        // An empty expected message means that reading must report nothing.
        if (*c.message == 0) {
            EXPECT_TRUE(texts.empty()) << c.srate;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.srate;
            EXPECT_EQ(texts[0], c.message);
        }
    }
}

// The stored level, in thousandths of a dB, is kept wherever a scene's reference level may lie
// (-200 to 200 dB; a hand-edited negative count is a negative level); beyond that it is replaced
// by the default with a message.
TEST(CorvantaserverApp, AStoredLevelNoSceneCouldGiveIsReplaced)
{
    // The accepted range is -200000 to 200000 thousandths. Just beyond it, 200001 gives 200.001
    // dB, which is replaced by 80.
    const struct {
        const char* stored;
        float level;
        const char* message;
    } cases[] = {
        {"80000", 80.0f, ""},
        {"0", 0.0f, ""},
        {"200000", 200.0f, ""},
        {"-5000", -5.0f, ""},
        {"-200000", -200.0f, ""},
        {"200001", 80.0f, "Mixer level 200.001 dB cannot be used, using 80 dB"},
        {"-200001", 80.0f, "Mixer level -200.001 dB cannot be used, using 80 dB"},
        {"2147483647", 80.0f, "Mixer level 2.14748e+06 dB cannot be used, using 80 dB"},
    };
    for (const auto& c : cases) {
        AppFixture f;
        CProfileStore(f.app.GetProfile()).WriteProfileString("settings", "level", c.stored);
        f.app.ReadSettings();
        EXPECT_EQ(f.app.level, c.level) << c.stored;
        const std::vector<std::string> texts = f.messages.Texts();
        if (*c.message == 0) {
            EXPECT_TRUE(texts.empty()) << c.stored;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.stored;
            EXPECT_EQ(texts[0], c.message);
        }
    }
}

// A stored port that no socket can take (beyond 65535, or a hand-edited negative number) would
// wrap round to another port: it is replaced by the default with a message. 0 lets the system
// choose a free port, as tests start the server.
TEST(CorvantaserverApp, AStoredPortNoSocketCanTakeIsReplaced)
{
    const struct {
        const char* stored;
        int port;
        const char* message;
    } cases[] = {
        {"8080", 8080, ""},
        {"1", 1, ""},
        {"40000", 40000, ""},
        {"65535", 65535, ""},
        {"0", 0, ""},
        {"65536", 8080, "HTTP port 65536 cannot be used, using 8080"},
        {"70000", 8080, "HTTP port 70000 cannot be used, using 8080"},
        {"-1", 8080, "HTTP port -1 cannot be used, using 8080"},
        {"2147483648", 8080, "HTTP port -2147483648 cannot be used, using 8080"},
    };
    for (const auto& c : cases) {
        AppFixture f;
        CProfileStore(f.app.GetProfile()).WriteProfileString("settings", "portno", c.stored);
        f.app.ReadSettings();
        EXPECT_EQ(f.app.portno, c.port) << c.stored;
        const std::vector<std::string> texts = f.messages.Texts();
        if (*c.message == 0) {
            EXPECT_TRUE(texts.empty()) << c.stored;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.stored;
            EXPECT_EQ(texts[0], c.message);
        }
    }
}

// Storing a 5 s reverberation time at 16000 Hz limits it to 4.062 and reports that. Every store
// also reports that a restart is needed.
TEST(CorvantaserverApp, StoringKeepsEveryThousandth)
{
    AppFixture f;
    f.app.StoreSettings(9090, 16000, "USB Audio", "/sets/kemar.hrir", 0, 1, 5.0f, 80.0f, 7);
    EXPECT_EQ(f.messages.Texts(),
              (std::vector<std::string>{"Reverberation time limited to maximum supported value",
                                        "Changed settings will take effect after program restart"}));
    EXPECT_EQ(f.app.reverb, 4.062f);
    // The stored text fixes both the key order and the thousandths form of reverb and level.
    EXPECT_EQ(f.Ini(), "[settings]\nrender=USB Audio\nsrate=16000\nportno=9090\nhrirname=/sets/kemar.hrir\n"
                       "spherical=0\nnullhead=1\nreverb=4062\nlevel=80000\nnpca=7\n");
    // Read back and stored unchanged: the same text.
    for (int round = 0; round < 3; ++round) {
        // Repeated read and store rounds must not drift: 4.062 has to come back as 4062 every
        // time.
        f.app.ReadSettings();
        f.app.StoreSettings(f.app.portno, f.app.srate, f.app.RenderDeviceName(), f.app.hrirname, f.app.spherical,
                            f.app.nullhead, f.app.reverb, f.app.level, f.app.npca);
    }
    EXPECT_NE(f.Ini().find("reverb=4062\n"), std::string::npos);
    // 0.7f has to be stored as 700 and not 699, which is the rounding checked above.
    f.app.StoreSettings(9090, 44100, "", "", 0, 0, 0.7f, 80.0f, 0);
    EXPECT_NE(f.Ini().find("reverb=700\n"), std::string::npos);
}

TEST(CorvantaserverApp, RenderDeviceByNameWithoutRegardToCase)
{
    // Entries 1 and 2 differ only in case. "USB AUDIO" expects index 2, so the later of two
    // matching names is the one chosen.
    AppFixture f({L"Speakers", L"USB Audio", L"usb audio", L"Headphones", L"Orv \u00dc \u00df \u65e5\u672c",
                  L"Orv \u00d6 \u00df \u65e5\u672c"});
    // Initialize fills the device list from the memory enumerator; FindRenderDevice searches that
    // list.
    ASSERT_EQ(f.app.devices.Initialize(), S_OK);
    // Names are UTF-8; case is folded beyond ASCII too, and a name differing there is another.
    const struct {
        const char* setting;
        int index;
    } cases[] = {{"USB AUDIO", 2},
                 {"speakers", 0},
                 {"Headphones", 3},
                 {"USB", -1},
                 {"", -1},
                 {"orv \xC3\xBC \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", 4},
                 {"Orv \xC3\x96 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", 5},
                 {"Orv ? ? ??", -1}};
    for (const auto& c : cases) {
        // Messages are cleared on both sides of StoreSettings, so only FindRenderDevice's message
        // is checked.
        f.messages.Clear();
        f.app.StoreSettings(8080, 44100, c.setting, "", 0, 0, 0.05f, 80.0f, 0);
        f.messages.Clear();
        f.app.FindRenderDevice();
        // An index of -1 means no match, and the name that failed is then quoted in the message.
        EXPECT_EQ(f.app.renderDeviceIndex, c.index) << c.setting;
        if (c.index < 0)
            EXPECT_EQ(f.messages.Texts(), (std::vector<std::string>{std::string("Audio device '") + c.setting +
                                                                    "' not found, using default device"}));
        else
            EXPECT_TRUE(f.messages.Texts().empty());
    }
}

TEST(CorvantaserverApp, StartsFromAnEmptyProfileWithItsWarnings)
{
    AppFixture f;
    // Port 0 lets the system pick a free port, so the server never clashes with another test.
    CProfileStore(f.app.GetProfile()).WriteProfileInt("settings", "portno", 0); // any free port
    ASSERT_TRUE(f.app.InitInstance());
    // An empty profile has no render name and no HRIR name. Start-up reports both, uses the null
    // head and still listens.
    EXPECT_EQ(f.messages.Texts(), (std::vector<std::string>{"Audio device '' not found, using default device",
                                                            "Could not load HRIR data - check settings"}));
    auto* doc = static_cast<CorvantaserverDoc*>(f.app.GetDocTemplate()->GetDocument());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsListening());
    EXPECT_EQ(doc->activeHeadModel, &doc->nullHead);
    ASSERT_NE(f.app.GetMainWnd(), nullptr);
    EXPECT_TRUE(f.app.GetMainWnd()->IsWindowVisible());
    EXPECT_NE(GetActiveServerView(), nullptr);
    // ExitInstance has to return 0 after a normal start.
    EXPECT_EQ(f.app.ExitInstance(), 0);
}

TEST(CorvantaserverApp, NoRenderEndpointIsReportedAndStartUpGoesOn)
{
    AppFixture f(std::vector<std::wstring>{});
    CProfileStore(f.app.GetProfile()).WriteProfileInt("settings", "portno", 0);
    // spherical is set so that no HRIR warning joins the two device messages.
    CProfileStore(f.app.GetProfile()).WriteProfileInt("settings", "spherical", 1);
    ASSERT_TRUE(f.app.InitInstance());
    EXPECT_EQ(f.messages.Texts(), (std::vector<std::string>{"Orvanta: no available audio render devices!",
                                                            "Audio device '' not found, using default device"}));
}

} // namespace
