// The order of the commands that meet on the connection threads and the GUI thread: an upload
// held in its conversion while a reset or a later request goes through lands nowhere that they
// wrote (what a client sent later wins), and the engine refreshes that a flood of "/set" asks for
// are merged into one that lets "/play" go first.
#include "CommandTestSupport.h"
#include "LoopbackExchange.h"

#include "engine/SlowWorkProbe.h"
#include "platform/window/CGuiDispatcher.h"

#include <condition_variable>
#include <functional>

using namespace servertest;

namespace {

// One request on a thread of its own; its reply once it came.
class Client
{
public:
    Client(int port, std::string request)
        : thread([this, port, request = std::move(request)] {
              std::string answer = Exchange(port, request);
              std::lock_guard<std::mutex> hold(lock);
              reply = std::move(answer);
              done = true;
          })
    {
    }
    ~Client() { thread.join(); }
    bool Done()
    {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }
    std::string Reply()
    {
        std::lock_guard<std::mutex> hold(lock);
        return reply;
    }

private:
    std::mutex lock;
    bool done = false;
    std::string reply;
    std::thread thread;
};

std::string Get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\n\r\n";
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Holds the first conversion of the named kind of upload ("upload" for "/source", "response
// upload" for the two responses) on its connection thread until released.
class UploadGate
{
public:
    explicit UploadGate(const char* work) : work(work) { SetSlowWorkProbe(&UploadGate::Probe, this); }
    ~UploadGate()
    {
        Release();
        SetSlowWorkProbe(nullptr, nullptr);
    }
    bool Held()
    {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    }

private:
    static void Probe(const char* reached, void* context)
    {
        auto* self = static_cast<UploadGate*>(context);
        if (std::strcmp(reached, self->work) != 0)
            return;
        std::unique_lock<std::mutex> hold(self->lock);
        if (self->held)
            return; // only the first
        self->held = true;
        self->changed.wait(hold, [self] { return self->released; });
    }

    const char* work;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

// The three uploads and what each leaves in the document.
struct UploadCase {
    const char* name;
    const char* target;
    const char* work;
    const char* heading;
    // Frames of what the upload filled: the slot's samples or the response's length; -1 for a
    // slot that holds no source.
    std::function<int(CorvantaserverDoc&)> filled;
    int afterReset;
};

const UploadCase kUploads[] = {
    {"source", "/source?source_index=2&source_loop=1", "upload", "Source",
     [](CorvantaserverDoc& doc) {
         std::lock_guard<std::mutex> hold(doc.sourceLock);
         return doc.sources[2] != nullptr ? doc.sources[2]->frames : -1;
     },
     -1},
    {"reverberation", "/uploadreverb", "response upload", "Reverberation",
     [](CorvantaserverDoc& doc) {
         std::lock_guard<std::mutex> hold(doc.sourceLock);
         return doc.reverberation_ir;
     },
     0},
    {"equalisation", "/equalisation", "response upload", "Equalisation",
     [](CorvantaserverDoc& doc) {
         std::lock_guard<std::mutex> hold(doc.sourceLock);
         return doc.equalisation_ir;
     },
     0},
};

// An upload sent before "/reset" and held in its conversion until the reset has answered lands
// nowhere: the slot stays empty, the response cleared. It was accepted and overtaken: OK.
TEST(CommandOrder, AnUploadOvertakenByAResetLandsNowhere)
{
    for (const UploadCase& c : kUploads) {
        SCOPED_TRACE(c.name);
        CommandServer server;
        CorvantaserverDoc& doc = *server.Doc();
        UploadGate gate(c.work);
        Client upload(server.Port(), Upload(c.target, 3000));
        ASSERT_TRUE(server.PumpUntil([&] { return gate.Held(); }, std::chrono::seconds(60)));
        Client reset(server.Port(), Get("/reset"));
        ASSERT_TRUE(server.PumpUntil([&] { return reset.Done(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(EndsWith(reset.Reply(), ServerPage("Reset")));
        gate.Release();
        ASSERT_TRUE(server.PumpUntil([&] { return upload.Done(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(EndsWith(upload.Reply(), ServerPage(std::string(c.heading) + "<p>OK\n"))) << upload.Reply();
        EXPECT_EQ(c.filled(doc), c.afterReset);
    }
}

// Two uploads to one place: the one sent first is held in its conversion while the second goes
// through; released, it leaves the second's in place.
TEST(CommandOrder, OfTwoUploadsTheLaterSentWins)
{
    for (const UploadCase& c : kUploads) {
        SCOPED_TRACE(c.name);
        CommandServer server;
        CorvantaserverDoc& doc = *server.Doc();
        UploadGate gate(c.work);
        Client first(server.Port(), Upload(c.target, 3000));
        ASSERT_TRUE(server.PumpUntil([&] { return gate.Held(); }, std::chrono::seconds(60)));
        {
            Client second(server.Port(), Upload(c.target, 5000));
            ASSERT_TRUE(server.PumpUntil([&] { return second.Done(); }, std::chrono::seconds(60)));
            EXPECT_EQ(c.filled(doc), 5000);
        }
        gate.Release();
        ASSERT_TRUE(server.PumpUntil([&] { return first.Done(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(EndsWith(first.Reply(), ServerPage(std::string(c.heading) + "<p>OK\n"))) << first.Reply();
        EXPECT_EQ(c.filled(doc), 5000);
    }
}

// What the later request to the slot did not write, the earlier one still writes: its samples
// land, under the later level and position.
TEST(CommandOrder, AnEarlierUploadKeepsWhatALaterRequestDidNotWrite)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    UploadGate gate("upload");
    Client upload(server.Port(), Upload("/source?source_index=2&source_level=60&source_x=3&source_y=1&source_z=1", 3000));
    ASSERT_TRUE(server.PumpUntil([&] { return gate.Held(); }, std::chrono::seconds(60)));
    {
        Client later(server.Port(), Get("/source?source_index=2&source_level=70&source_x=1&source_y=2&source_z=1"));
        ASSERT_TRUE(server.PumpUntil([&] { return later.Done(); }, std::chrono::seconds(60)));
    }
    gate.Release();
    ASSERT_TRUE(server.PumpUntil([&] { return upload.Done(); }, std::chrono::seconds(60)));
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    ASSERT_NE(doc.sources[2], nullptr);
    const CAudioSource& source = *doc.sources[2];
    EXPECT_EQ(source.frames, 3000);
    EXPECT_EQ(source.level, 70.0f - doc.mixer_level);
    EXPECT_EQ(source.position.x, 1.0f);
    EXPECT_EQ(source.position.y, 2.0f);
}

// Holds the first engine refresh on the GUI thread (the probe runs there) and meanwhile sends
// sets from one client after another, then a "/play". Records what each later refresh found.
class RefreshGate
{
public:
    RefreshGate(CommandServer& server, int sets) : server(server), sets(sets)
    {
        SetSlowWorkProbe(&RefreshGate::Probe, this);
    }
    ~RefreshGate() { SetSlowWorkProbe(nullptr, nullptr); }

    int refreshes = 0;
    std::size_t pendingAfterSets = 0;
    int setsAnswered = 0;
    int playingAtSecondRefresh = -1;
    std::unique_ptr<Client> play;

private:
    static void Probe(const char* work, void* context)
    {
        if (std::strcmp(work, "engine refresh") == 0)
            static_cast<RefreshGate*>(context)->Refresh();
    }

    void Refresh()
    {
        if (++refreshes == 2)
            playingAtSecondRefresh = server.View()->playingMask;
        if (refreshes != 1)
            return;
        const CGuiDispatcher& gui = *CGuiDispatcher::Current();
        for (int i = 1; i <= sets; ++i)
            if (EndsWith(Exchange(server.Port(), Get("/set?room_width=" + std::to_string(4 + i * 0.01))),
                         ServerPage("SetParameters<p>OK\n")))
                ++setsAnswered;
        pendingAfterSets = gui.PendingCount();
        // The play is sent, and waits behind the refresh that the sets asked for.
        play = std::make_unique<Client>(server.Port(), Get("/play?select=1"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gui.PendingCount() < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    CommandServer& server;
    int sets;
};

// While a refresh runs, a hundred "/set" ask for one more refresh, not a hundred; "/play", sent
// after them, is carried out before it; that refresh reads the last set's room.
TEST(CommandOrder, SetsDuringARefreshMergeIntoOneAndPlayGoesFirst)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    server.AddSource(0, Tone(44100, 100.0))->loop = 1;
    constexpr int kSets = 100;
    RefreshGate gate(server, kSets);
    Client first(server.Port(), Get("/set?room_width=6"));
    ASSERT_TRUE(server.PumpUntil([&] { return gate.play && gate.play->Done() && gate.refreshes >= 2; },
                                 std::chrono::seconds(120)));
    ASSERT_TRUE(server.PumpUntil([] { return !CGuiDispatcher::Current()->HasPending(); }));
    EXPECT_EQ(gate.setsAnswered, kSets);
    EXPECT_EQ(gate.pendingAfterSets, 1u);
    EXPECT_TRUE(EndsWith(gate.play->Reply(), ServerPage("Play<p>OK\n")));
    EXPECT_EQ(gate.playingAtSecondRefresh, 1);
    EXPECT_EQ(gate.refreshes, 2);
    std::lock_guard<std::mutex> hold(doc.roomLock);
    EXPECT_EQ(doc.roomModel.roomX, static_cast<float>(44100.0 * static_cast<float>(4 + kSets * 0.01) / 334.0));
    server.DetachStream();
}

} // namespace
