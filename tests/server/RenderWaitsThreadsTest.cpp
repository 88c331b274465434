// The render thread never waits for the slow part of a command: while a probe holds that part
// (a room response, the filters' paths, an upload's conversion), a block renders through the
// view lock and the source lock on a thread of its own, and "/status" answers through the room
// lock.
#include "ServerTestSupport.h"

#include "engine/SlowWorkProbe.h"
#include "server/HandleSource.h"
#include "server/StatusReport.h"
#include "server/WavImage.h"
#include "server/http/CMapStringToString.h"

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>

using namespace servertest;

namespace {

// Installed for its lifetime: the first time each kind of slow work is reached, renders a block
// and asks for "/status" on threads of their own and waits for them (generously), the work held
// meanwhile. A lock held across the work would keep them waiting until it ends.
class WhileSlow
{
public:
    struct Seen {
        int rendered = 0; // the block came back rendered while the work was held
        int reported = 0; // "/status" came back while the work was held
    };

    WhileSlow(CorvantaserverView* view, CorvantaserverDoc* doc) : view(view), doc(doc)
    {
        SetSlowWorkProbe(&WhileSlow::Probe, this);
    }
    ~WhileSlow() { Finish(); }

    // Work of this kind, done on another thread, waits at the probe until Release: the test
    // readies the view for a block meanwhile.
    void Hold(const std::string& work)
    {
        std::lock_guard<std::mutex> hold(heldLock);
        held = work;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(heldLock);
            held.clear();
        }
        released.notify_all();
    }

    // Removes the probe and waits for what it started; what each kind of work saw.
    std::map<std::string, Seen> Finish()
    {
        Release();
        SetSlowWorkProbe(nullptr, nullptr);
        std::vector<std::future<int>> stragglers;
        std::map<std::string, Seen> saw;
        {
            std::lock_guard<std::mutex> hold(heldLock);
            stragglers = std::move(late);
            saw = seen;
        }
        stragglers.clear(); // joins the stragglers of a lock held across the work
        return saw;
    }

private:
    static void Probe(const char* work, void* context)
    {
        auto* self = static_cast<WhileSlow*>(context);
        {
            std::unique_lock<std::mutex> hold(self->heldLock);
            self->released.wait_for(hold, std::chrono::seconds(60), [&] { return self->held != work; });
            // Work runs on the GUI thread and on the view's worker: each kind is probed once.
            if (!self->probed.insert(work).second)
                return;
        }
        Seen seen;
        CorvantaserverView* view = self->view;
        CorvantaserverDoc* doc = self->doc;
        auto render = std::async(std::launch::async, [view] {
            std::vector<float> block(2 * 441);
            return CorvantaserverView::RenderCallback(view, block.data(), 441, 2);
        });
        auto status = std::async(std::launch::async, [doc] { return StatusReport(*doc); });
        const bool rendered = render.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (rendered)
            seen.rendered = render.get() == 441 ? 1 : 0;
        const bool reported = status.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (reported)
            seen.reported = status.get().empty() ? 0 : 1;
        std::lock_guard<std::mutex> hold(self->heldLock);
        self->seen[work] = seen;
        if (!rendered)
            self->late.push_back(std::move(render));
        if (!reported)
            self->lateReports.push_back(std::move(status));
    }

    CorvantaserverView* view;
    CorvantaserverDoc* doc;
    std::map<std::string, Seen> seen;
    std::vector<std::future<int>> late;
    std::vector<std::future<std::string>> lateReports;
    // Guards what the probes share: the held kind, the kinds probed, what they saw and their
    // stragglers.
    std::mutex heldLock;
    std::condition_variable released;
    std::string held;
    std::set<std::string> probed;
};

void ExpectFreeDuring(const std::map<std::string, WhileSlow::Seen>& seen, const char* work)
{
    const auto found = seen.find(work);
    ASSERT_NE(found, seen.end()) << work << " was not reached";
    EXPECT_EQ(found->second.rendered, 1) << "a block waited for " << work;
    EXPECT_EQ(found->second.reported, 1) << "\"/status\" waited for " << work;
}

// A scene with a long late response (0.5 s), so that the response is computed, off the GUI
// thread.
ServerOptions SlowScene()
{
    ServerOptions options;
    options.nullhead = 0;
    options.spherical = 1;
    options.reverb = 0.5f;
    return options;
}

void AddSources(ServerFixture& server, int count)
{
    for (int slot = 0; slot < count; ++slot)
        server.AddSource(slot, Tone(4410, 20.0 + slot), {}, true, 0.3f + 0.1f * slot, 0.4f + 0.07f * slot, 1.1f)->loop = 1;
}

TEST(RenderWaits, PlayAfterAResetComputesEverythingOutsideTheLocks)
{
    ServerFixture server(SlowScene());
    CorvantaserverView* view = server.View();
    server.Doc()->OnNewDocument(); // "/reset": the room's late response is not computed yet
    AddSources(server, 4);
    WhileSlow probe(view, server.Doc());
    // The late response takes long: it is computed on the view's worker, and swapped in after.
    // It waits until the stream that the play started (on a failing endpoint) has gone, so that
    // a block can be rendered meanwhile.
    probe.Hold("late response");
    view->PlaySources(0xFu);
    server.DetachStream();
    probe.Release();
    ASSERT_TRUE(server.PumpUntil([view] { return !view->LateResponsePending(); }, std::chrono::seconds(60)));
    const auto seen = probe.Finish();
    ExpectFreeDuring(seen, "late response");
    ExpectFreeDuring(seen, "early response");
    ExpectFreeDuring(seen, "filter paths");
    EXPECT_EQ(view->playingMask, 0xF);
    EXPECT_EQ(view->bank->filters.size(), 4u);
}

TEST(RenderWaits, PauseAndRoomChangeComputeOutsideTheLocks)
{
    ServerFixture server(SlowScene());
    CorvantaserverView* view = server.View();
    CorvantaserverDoc* doc = server.Doc();
    AddSources(server, 4);
    view->PlaySources(0xFu);
    server.DetachStream();
    {
        WhileSlow probe(view, doc);
        view->PauseSources(0x2u);
        ExpectFreeDuring(probe.Finish(), "filter paths");
        EXPECT_EQ(view->playingMask, 0xD);
        EXPECT_EQ(view->bank->filters.size(), 3u);
    }
    {
        WhileSlow probe(view, doc);
        {
            std::lock_guard<std::mutex> hold(doc->parameterLock);
            doc->room_width = 2.5f;
        }
        doc->RefreshEngine();
        ASSERT_TRUE(server.PumpUntil([view] { return !view->LateResponsePending(); }, std::chrono::seconds(60)));
        const auto seen = probe.Finish();
        ExpectFreeDuring(seen, "late response");
        ExpectFreeDuring(seen, "filter paths");
    }
}

// A stereo float WAV image of frames frames at rate: a quiet sine in each channel.
std::vector<unsigned char> Upload(int rate, int frames)
{
    unsigned char* image = NewWavImage(rate, frames);
    const auto size = static_cast<std::size_t>(WavImageSize(frames));
    std::vector<unsigned char> bytes(image, image + size);
    std::free(image);
    for (int i = 0; i < frames; ++i) {
        // The samples follow a 46-byte header: not aligned for floats.
        const float frame[2] = {static_cast<float>(0.25 * std::sin(0.05 * i)), static_cast<float>(0.25 * std::sin(0.03 * i))};
        std::memcpy(bytes.data() + kWavImageHeaderSize + 8 * static_cast<std::size_t>(i), frame, sizeof frame);
    }
    return bytes;
}

TEST(RenderWaits, AnUploadIsPreparedOutsideTheSourceLock)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    CorvantaserverDoc* doc = server.Doc();
    AddSources(server, 2);
    view->PlaySources(0x3u);
    server.DetachStream();
    const std::vector<unsigned char> wav = Upload(48000, 96000);
    CMapStringToString parameters;
    parameters.SetAt("source_index", "1");
    parameters.SetAt("source_level", "60");
    parameters.SetAt("payload", std::to_string(wav.size()));
    WhileSlow probe(view, doc);
    EXPECT_EQ(HandleSource(parameters, doc, wav.data(), static_cast<int>(wav.size())), 1);
    ExpectFreeDuring(probe.Finish(), "upload");
    std::lock_guard<std::mutex> hold(doc->sourceLock);
    EXPECT_EQ(doc->sources[1]->channels, 2);
    EXPECT_NEAR(doc->sources[1]->frames, 88200, 2);
}

} // namespace
