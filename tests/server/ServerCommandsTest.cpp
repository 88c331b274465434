// "/set", "/status", "/get", "/play", "/pause" and "/reset" through curl and Python against the
// server in this process.
#include "CommandTestSupport.h"

#include <map>

using namespace servertest;

namespace {

// One row of the "/set" table: the query that follows "/set?", the "/status" lines it must leave,
// how many engine refreshes it must post, and whether the page ends in OK or Error.
struct SetCase {
    const char* query;
    std::map<std::string, std::string> status; // expected lines of "/status"
    int refreshes;                              // WM_REFRESH_ENGINE posted
    bool ok;
};

// One server for all cases; the refreshes are counted, not run (a long reverberation time
// makes one take seconds).
class SetCommand : public ::testing::TestWithParam<SetCase>
{
protected:
    // A single server serves every case, so each case relies on Prepare to reset the scene;
    // swallowing WM_REFRESH_ENGINE here, before any case runs, keeps every posted refresh counted
    // but unrun.
    static void SetUpTestSuite()
    {
        server = new CommandServer;
        server->spy.Swallow(WM_REFRESH_ENGINE);
    }
    static void TearDownTestSuite()
    {
        // Nulled after deletion so nothing in a later suite can reach a freed server.
        delete server;
        server = nullptr;
    }
    static CommandServer* server;
};

CommandServer* SetCommand::server = nullptr;

// The scene each case starts from: the defaults, with a band table for the cases that clear it.
void Prepare(CorvantaserverDoc& doc, const std::string& query)
{
    // Back to the defaults first, so a value stored by one case never leaks into the next.
    doc.OnNewDocument();
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        // The filter length starts at 65, which is why "gain_irlen=65" expects no refresh: a value
        // equal to the one held posts nothing.
        doc.roomModel.SetWallFilterLength(65);
    }
    // A nonzero error count, so that "render_errors=0" is a change and posts one refresh.
    doc.render_errors = 5;
    // rfind at position 0 is a prefix test: only queries that begin with an empty reflect_floor
    // get a band table, whose clearing must then show gain_0125 back at 0.
    if (query.rfind("reflect_floor=&", 0) == 0 || query == "reflect_floor=") {
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.bandGain[0] = 0.25f;
        doc.bandCount = 1;
    }
}

TEST_P(SetCommand, StoresBoundsCountsAndAnswers)
{
    const SetCase& c = GetParam();
    Prepare(*server->Doc(), c.query);
    // Take empties what the spy has gathered, so the count below sees only this request's
    // messages.
    server->spy.Take();
    // An empty query asks for the bare "/set", without a question mark.
    const std::string target = std::string("/set") + (c.query[0] != '\0' ? "?" : "") + c.query;
    EXPECT_EQ(server->Get(target), ServerPage(std::string("SetParameters") + (c.ok ? "<p>OK\n" : "<p>Error\n")));
    EXPECT_EQ(server->spy.Count(WM_REFRESH_ENGINE), c.refreshes) << target;
    const std::string status = server->Get("/status");
    // Only the keys a case lists are checked; the rest of the page may differ.
    for (const auto& [key, value] : c.status)
        EXPECT_EQ(StatusValue(status, key), value) << target << ": " << key;
}

// A refresh is expected only when a stored value changes: "room_width=0.5" is raised to 1 and
// counts, while an empty value, no query at all, or "room_height=2.5" (already the default) leave
// the scene as it was and post none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetCommand,
    ::testing::Values(
        SetCase{"room_width=0.5", {{"room_width", "1"}}, 1, true},
        SetCase{"room_width=", {{"room_width", "4"}}, 0, true},
        SetCase{"", {{"room_width", "4"}}, 0, true},
        // 0.7 as a double differs from the float the member holds.
        SetCase{"reflect_wall=0.7", {{"reflect_wall", "0.7"}}, 1, true},
        SetCase{"reflect_wall=0.5", {{"reflect_wall", "0.5"}}, 1, true},
        SetCase{"room_height=2.5", {{"room_height", "2.5"}}, 0, true},
        SetCase{"gain_0500=0.5", {{"gain_0500", "0.5"}, {"gain_0125", "0"}}, 1, true},
        SetCase{"gain_0500=2", {{"gain_0500", "0.999"}}, 1, true},
        // "gain_0500" comes after "reflect_floor" in the map, "gain_1000" before it.
        SetCase{"gain_0500=0.5&reflect_floor=0.3", {{"gain_0500", "0.5"}, {"reflect_floor", "0.3"}}, 1, true},
        SetCase{"gain_1000=0.5&reflect_floor=0.3", {{"gain_1000", "0"}, {"reflect_floor", "0.3"}}, 1, true},
        SetCase{"reflect_floor=0.3&gain_0125=0.5", {{"gain_0125", "0.5"}}, 1, true},
        // An empty reflection value clears a band table, and that counts.
        SetCase{"reflect_floor=", {{"gain_0125", "0"}, {"reflect_floor", "0.6"}}, 1, true},
        // The room keys come before the listener's, whatever the request's order.
        SetCase{"listener_x=3&room_width=2", {{"listener_x", "2"}, {"room_width", "2"}}, 1, true},
        SetCase{"room_width=2&listener_x=3", {{"listener_x", "2"}}, 1, true},
        SetCase{"listener_y=-1&listener_z=9", {{"listener_y", "0"}, {"listener_z", "2.5"}}, 1, true},
        SetCase{"listener_azimuth=4&listener_elevation=-2",
                {{"listener_azimuth", "3.14159"}, {"listener_elevation", "-1.5708"}}, 1, true},
        // Not wrapped: an azimuth of -3 stays -3.
        SetCase{"listener_azimuth=-3", {{"listener_azimuth", "-3"}}, 1, true},
        SetCase{"gain_irlen=64", {{"gain_irlen", "65"}}, 1, true},
        SetCase{"gain_irlen=1000", {{"gain_irlen", "511"}}, 1, true},
        SetCase{"gain_irlen=65", {{"gain_irlen", "65"}}, 0, true},
        SetCase{"render_mode=7.9", {{"render_mode", "7"}}, 1, true},
        SetCase{"render_mode=15", {{"render_mode", "15"}}, 0, true},
        SetCase{"render_errors=0", {{"render_errors", "0"}}, 1, true},
        SetCase{"reverb_time=5", {{"reverb_time", "1.47392"}}, 1, true},
        SetCase{"reverb_time=abc", {{"reverb_time", "0"}}, 1, true},
        // A NaN counts as a change and is taken as 0.
        SetCase{"reflect_wall=nan", {{"reflect_wall", "0"}}, 1, true},
        SetCase{"room_depth=inf", {{"room_depth", "100"}}, 1, true},
        // Values keep their blanks out; a form's trailing line end is no part of the value.
        SetCase{"room_depth=%207%0D%0A", {{"room_depth", "7"}}, 1, true},
        SetCase{"nosuchkey=1&room_width=5", {{"room_width", "5"}}, 1, false},
        SetCase{"Room_Width=5", {{"room_width", "4"}}, 0, false}));

TEST(SetCommandMessages, HeadTrackingPostsTypeAndAngle)
{
    CommandServer server;
    struct {
        const char* query;
        WPARAM type;
        LPARAM angle;
        int refreshes;
    } cases[] = {
        {"head_tracking=0.5", 0, 0, 0},
        {"head_tracking=1", 1, 0, 0},
        {"head_tracking=", 0, 0, 0},
        {"head_tracking=7", 1, 0, 0},
        {"head_track_azimuth=1.5708", 2, 90, 1},
        {"head_track_azimuth=-4", 2, -180, 1},
        // 0 is the azimuth's "current" value: no change.
        {"head_track_azimuth=0", 2, 0, 0},
        {"head_track_elevation=0.5", 3, 28, 1},
        // -100 is the elevation's "current" value: no change; the angle is limited.
        {"head_track_elevation=-100", 3, -90, 0},
    };
    // One server across the cases, so the "current" values of each angle are those the earlier
    // cases left.
    for (const auto& c : cases) {
        server.spy.Take();
        EXPECT_EQ(server.Get(std::string("/set?") + c.query), ServerPage("SetParameters<p>OK\n"));
        std::vector<FrameSpy::Message> tracking;
        int refreshes = 0;
        // Take returns and clears the gathered messages, sorting tracking posts from refresh
        // posts.
        for (const FrameSpy::Message& m : server.spy.Take()) {
            if (m.message == WM_HEAD_TRACKING)
                tracking.push_back(m);
            refreshes += m.message == WM_REFRESH_ENGINE ? 1 : 0;
        }
        // Exactly one tracking post per query, whatever the refresh count.
        ASSERT_EQ(tracking.size(), 1u) << c.query;
        EXPECT_EQ(tracking[0].wParam, c.type) << c.query;
        EXPECT_EQ(tracking[0].lParam, c.angle) << c.query;
        EXPECT_EQ(refreshes, c.refreshes) << c.query;
    }
    // An empty angle posts nothing.
    server.spy.Take();
    EXPECT_EQ(server.Get("/set?head_track_azimuth=&head_track_elevation="), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(server.spy.Count(WM_HEAD_TRACKING), 0);
}

// The band count is the position of the highest nonzero band plus one: band 2 alone gives 3, band
// 6 (gain_8000) alone gives 7 even after band 2 is zeroed, and all zero gives 0. Even a "/set"
// with no query recounts it.
TEST(SetCommandBands, BandCountIsRecountedAfterEverySet)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    {
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.bandGain[2] = 0.5f;
        doc.bandCount = 0;
    }
    EXPECT_EQ(server.Get("/set"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(doc.bandCount, 3);
    EXPECT_EQ(server.Get("/set?gain_8000=0.1&gain_0500=0"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(doc.bandCount, 7);
    EXPECT_EQ(server.Get("/set?gain_8000=0"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(doc.bandCount, 0);
}

TEST(SetCommandCapture, SwitchingOnEmptiesBothLogsOnlyFromOff)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    // Adds one entry to each log, taking captureLock before the capture list's own lock, in the
    // same order as sizes below.
    const auto fill = [&doc] {
        const float block[4] = {1, 2, 3, 4};
        std::lock_guard<std::mutex> hold(doc.captureLock);
        std::lock_guard<std::mutex> holdAudio(doc.captureList.lock);
        doc.captureList.Append(block, 2);
        doc.trackerList.push_back(CTrackerBuffer{1, 2, {}});
    };
    const auto sizes = [&doc] {
        std::lock_guard<std::mutex> hold(doc.captureLock);
        std::lock_guard<std::mutex> holdAudio(doc.captureList.lock);
        return std::make_pair(static_cast<std::size_t>(doc.captureList.Frames() / 2), doc.trackerList.size());
    };
    // Logs filled while capture is off, so switching it on must empty both.
    fill();
    server.spy.Take();
    // Switching capture on posts no engine refresh.
    EXPECT_EQ(server.Get("/set?capture=1"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_TRUE(doc.capture);
    EXPECT_EQ(sizes(), std::make_pair(std::size_t{0}, std::size_t{0}));
    EXPECT_EQ(server.spy.Count(WM_REFRESH_ENGINE), 0);
    // Already on: a second switch-on keeps what was logged.
    fill();
    EXPECT_EQ(server.Get("/set?capture=1"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(sizes(), std::make_pair(std::size_t{1}, std::size_t{1}));
    // An empty value keeps the state; 0.5 is 0 once truncated, which switches off.
    EXPECT_EQ(server.Get("/set?capture="), ServerPage("SetParameters<p>OK\n"));
    EXPECT_TRUE(doc.capture);
    EXPECT_EQ(server.Get("/set?capture=0.5"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_FALSE(doc.capture);
    EXPECT_EQ(sizes(), std::make_pair(std::size_t{1}, std::size_t{1}));
    // 3 is nonzero once truncated, so capture comes on again from off and both logs are emptied
    // once more.
    EXPECT_EQ(server.Get("/set?capture=3"), ServerPage("SetParameters<p>OK\n"));
    EXPECT_TRUE(doc.capture);
    EXPECT_EQ(sizes(), std::make_pair(std::size_t{0}, std::size_t{0}));
}

// Here the refresh is not swallowed, so it runs: with every reflection at 0 the scene turns
// anechoic, and the room model ends up sized as a fresh one set to 44100 Hz and 6.5 by 3 by 2.5 m.
TEST(SetCommandRefresh, ThePostedRefreshReachesTheRoomModel)
{
    CommandServer server;
    EXPECT_EQ(server.Python("/set?room_width=6.5&reflect_wall=0&reflect_floor=0&reflect_ceiling=0"),
              "200\n" + ServerPage("SetParameters<p>OK\n"));
    CRoomModel expected;
    expected.SetSampleRate(44100.0f);
    expected.SetRoomSize(6.5f, 3.0f, 2.5f);
    CorvantaserverDoc& doc = *server.Doc();
    EXPECT_EQ(doc.anechoic, 1);
    std::lock_guard<std::mutex> hold(doc.roomLock);
    EXPECT_EQ(doc.roomModel.roomX, expected.roomX);
}

// Every line of the report in its order; the set shows its bounding too, for a gain_irlen of 100
// reads back as 101. No Prepare here, so render_errors starts at the server's own 0.
TEST(StatusCommand, WholePageAfterASetByteForByte)
{
    CommandServer server;
    EXPECT_EQ(server.Python("/set?room_width=5&gain_0250=0.25&listener_x=4.5&listener_azimuth=-1.25&render_mode=9"
                            "&reverb_time=0.3&gain_irlen=100&capture=1"),
              "200\n" + ServerPage("SetParameters<p>OK\n"));
    const std::string report = "server_version 1.81\n"
                               "render_device \n"
                               "mixer_rate 44100\n"
                               "mixer_level 80\n"
                               "reverb_time 0.3\n"
                               "hrir_filename nullhead\n"
                               "hrir_max_pca 16\n"
                               "hrir_pca 0\n"
                               "room_width 5\n"
                               "room_depth 3\n"
                               "room_height 2.5\n"
                               "reflect_wall 0.7\n"
                               "reflect_floor 0.6\n"
                               "reflect_ceiling 0.5\n"
                               "gain_0125 0\n"
                               "gain_0250 0.25\n"
                               "gain_0500 0\n"
                               "gain_1000 0\n"
                               "gain_2000 0\n"
                               "gain_4000 0\n"
                               "gain_8000 0\n"
                               "gain_irlen 101\n"
                               "listener_x 4.5\n"
                               "listener_y 1.5\n"
                               "listener_z 1.25\n"
                               "listener_azimuth -1.25\n"
                               "listener_elevation 0\n"
                               "head_tracker 0\n"
                               "head_tracking 0\n"
                               "capture 1\n"
                               "equalisation_ir 0\n"
                               "reverberation_ir 0\n"
                               "render_mode 9\n"
                               "render_errors 0\n"
                               "busy_status 0\n"
                               "render_status 0\n";
    EXPECT_EQ(server.Python("/status"), "200\n" + ServerPage("Status<p><pre>\n" + report + "</pre></p>\n"));
    // The query is no part of the path; case and a trailing slash are.
    EXPECT_EQ(server.Get("/status?x=1"), ServerPage("Status<p><pre>\n" + report + "</pre></p>\n"));
    // The path is compared exactly: "/STATUS" and "/status/" are not found.
    EXPECT_EQ(server.Python("/STATUS").substr(0, 4), "404\n");
    EXPECT_EQ(server.Python("/status/").substr(0, 4), "404\n");
}

TEST(StatusCommand, ReplyHeadAsSpecified)
{
    CommandServer server;
    // The head ends at the first blank line; its lines end in a bare "\n", as returned.
    const std::string reply = server.GetWithHead("/status");
    const std::string page = reply.substr(reply.find("\n\n") + 2);
    const std::string head = reply.substr(0, reply.find("\n\n") + 2);
    // As in "Date: Wed Jan 02 02:03:55 2019 GMT".
    const std::string date = head.substr(head.find("Date: "), 34);
    // Day and month names are swapped for placeholders so that LooksLike checks only the digits
    // and the spacing.
    EXPECT_TRUE(LooksLike(date.substr(0, 6) + "Www" + date.substr(9, 1) + "Mmm" + date.substr(13), "Date: Www Mmm ## ##:##:## #### GMT"))
        << date;
    // A name counts only where it starts at a multiple of 3, so that a straddling match such as
    // "onT" in "SunMonTue" is refused.
    const auto oneOf = [](const std::string& names, const std::string& name) {
        const std::size_t at = names.find(name);
        return at != std::string::npos && at % 3 == 0;
    };
    EXPECT_TRUE(oneOf("SunMonTueWedThuFriSat", date.substr(6, 3))) << date;
    EXPECT_TRUE(oneOf("JanFebMarAprMayJunJulAugSepOctNovDec", date.substr(10, 3))) << date;
    // The head is fixed apart from the date, and its Content-Length must equal the size of the
    // page after the blank line.
    EXPECT_EQ(head, "HTTP/1.1 200 OK\n" + date + "\nServer: OrvantaServerWebService\nAccess-Control-Allow-Origin: *\n"
                    "Connection: close\nContent-Type: text/html; charset=ISO-8859-1\nContent-Length: " +
                  std::to_string(page.size()) + "\n\n");
    EXPECT_EQ(page.back(), '\n');
}

TEST(GetCommand, SlotsStatusAndLocation)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    // Slot 0 with a level, slot 5 looping, with a play position set under sourceLock and its bit
    // alone in the playing mask.
    server.AddSource(0, Tone(300, 10.0), {}, true, 1.0f, 2.0f, 0.5f)->level = -3.5f;
    server.AddSource(5, Tone(100, 10.0), Tone(100, 20.0), true, 3.0f, 1.5f, 2.25f)->loop = 1;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.sources[5]->playIndex = 42;
    }
    server.View()->playingMask = 1 << 5;
    const auto page = [](const std::string& text) {
        return ServerPage("GetParameters<p><pre>\n" + text + "\n</pre>\n<p>OK\n");
    };
    // Without "status" or "location" the list is empty, whatever else the query holds.
    EXPECT_EQ(server.Get("/get"), page(""));
    EXPECT_EQ(server.Get("/get?unknown=3"), page(""));
    const std::string all = "Source 0 Samples 300 Position 0 Loop 0 Level -3.5 Playing 0\n"
                            "Source 5 Samples 100 Position 42 Loop 1 Level 0 Playing 1\n";
    EXPECT_EQ(server.Get("/get?status"), page(all));
    // An index of 40 lists every filled slot, as no index does; 3 and 31 are empty slots, each
    // still reported with zeros.
    EXPECT_EQ(server.Get("/get?status&source_index=40"), page(all));
    EXPECT_EQ(server.Get("/get?status&source_index=5"), page(all.substr(all.find("Source 5"))));
    EXPECT_EQ(server.Get("/get?status&source_index=3"),
              page("Source 3 Samples 0 Position 0 Loop 0 Level 0 Playing 0\n"));
    // A negative index is taken as slot 0.
    EXPECT_EQ(server.Get("/get?location&source_index=-2"), page("Source 0 X 1 Y 2 Z 0.5\n"));
    EXPECT_EQ(server.Get("/get?location&source_index=31"), page("Source 31 X 0 Y 0 Z 0\n"));
    // 5.9 is truncated to 5, and status lines come before location lines whatever the query's
    // order.
    EXPECT_EQ(server.Get("/get?source_index=5.9&location&status"),
              page("Source 5 Samples 100 Position 42 Loop 1 Level 0 Playing 1\nSource 5 X 3 Y 1.5 Z 2.25\n"));
    EXPECT_EQ(server.Get("/get?location"), page("Source 0 X 1 Y 2 Z 0.5\nSource 5 X 3 Y 1.5 Z 2.25\n"));
}

TEST(PlayCommand, MaskSelectsTheSlots)
{
    CommandServer server;
    CorvantaserverView* view = server.View();
    // Slots 0, 2 and 3 hold sources, so a plain "/play" gives the mask 0xD.
    for (int slot : {0, 2, 3})
        server.AddSource(slot, Tone(100, 10.0));
    // The steps run in order, each starting from the mask the one before left: select=5 (binary
    // 101) plays slots 0 and 2, select=4 then pauses slot 2, and select=8 plays slot 3 alone.
    struct {
        const char* target;
        const char* body;
        int mask;
    } steps[] = {
        {"/play?select=5", "Play<p>OK\n", 0x5},
        {"/pause?select=4", "Pause<p>OK\n", 0x1},
        {"/pause", "Pause<p>OK\n", 0x0},
        {"/play?select=", "Play<p>OK\n", 0x0},
        {"/play?select=abc", "Play<p>OK\n", 0x0},
        {"/play", "Play<p>OK\n", 0xD},
        {"/pause?select=-1", "Pause<p>OK\n", 0x0},
        {"/play?select=8", "Play<p>OK\n", 0x8},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(server.Python(s.target), std::string("200\n") + ServerPage(s.body)) << s.target;
        EXPECT_EQ(view->playingMask.load(), s.mask) << s.target;
    }
}

TEST(ResetCommand, PostedAndAnsweredAtOnce)
{
    CommandServer server;
    server.AddSource(4, Tone(100, 10.0));
    EXPECT_EQ(server.Get("/set?room_width=7"), ServerPage("SetParameters<p>OK\n"));
    server.spy.Take();
    // The page is "Reset" without an OK line, and exactly one WM_RESET_SCENE is posted.
    EXPECT_EQ(server.Get("/reset"), ServerPage("Reset"));
    EXPECT_EQ(server.spy.Count(WM_RESET_SCENE), 1);
    // By the next request the scene is back to its defaults: the room width is 4 again and slot 4
    // is empty.
    EXPECT_EQ(StatusValue(server.Get("/status"), "room_width"), "4");
    std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
    EXPECT_EQ(server.Doc()->sources[4], nullptr);
}

} // namespace
