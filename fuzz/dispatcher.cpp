// Whole HTTP requests (path, query, form or multipart body) from arbitrary bytes, read by the
// server's request reader and run by DispatchRequest against a document with a few sources, two
// of them playing. An input holds up to kMaxRequests requests separated by kSeparator lines;
// after each one the GUI thread's posted work is run and the document must still hold together:
// the playing mask matches the view's filters and filled slots, values stay within the ranges
// the commands give them, the response arrays match their lengths, the rates are the server's.
// At the end a few blocks are rendered and must be finite.
#include "FuzzHttpLimits.h"
#include "FuzzServer.h"

#include "engine/CSpatialFilter.h"
#include "server/DispatchRequest.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {
using namespace fuzzsupport;

constexpr std::string_view kSeparator = "\n~~~\n";
constexpr int kMaxRequests = 8;
// What fits into a socket pair's buffers: a request is written whole before it is read.
constexpr std::size_t kMaxRequestBytes = 1 << 16;

[[noreturn]] void Fail(const std::string& what, std::size_t request)
{
    std::fprintf(stderr, "==%d== ERROR: %s after request %zu\n", static_cast<int>(getpid()), what.c_str(), request);
    std::abort();
}

bool Within(double v, double low, double high)
{
    return v >= low && v <= high;
}

// Reads one request from its bytes as a connection would and hands it to the dispatcher.
void Dispatch(std::string_view bytes, CorvantaserverDoc* doc)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(pair[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        sent += static_cast<std::size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    {
        CIPSocket socket(pair[0]);
        socket.SetTimeout(1000);
        CHttpRequest request;
        if (ReadHttpRequest(socket, request) == HttpReadResult::Request)
            DispatchRequest(&request, doc);
        std::free(request.data);
    }
    close(pair[1]);
}

void CheckSource(const CAudioSource& source, int slot, std::size_t request)
{
    const std::string at = "slot " + std::to_string(slot) + ": ";
    if (source.frames < 0 || (source.frames > 0) != (source.left != nullptr))
        Fail(at + "samples and frame count disagree", request);
    if (source.channels == 2 && source.frames > 0 && source.right == nullptr)
        Fail(at + "a stereo source without its right channel", request);
    if (source.playIndex < 0 || source.playIndex > std::max(source.frames, 0))
        Fail(at + "play index beyond the samples", request);
    if (!std::isfinite(source.gain) || !std::isfinite(source.level))
        Fail(at + "gain or level not finite", request);
    const CPosition& p = source.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.direction.azimuth) ||
        !std::isfinite(p.direction.elevation))
        Fail(at + "position not finite", request);
}

void CheckDocument(CFuzzServer& s, std::size_t request)
{
    CorvantaserverDoc& doc = *s.Doc();
    CorvantaserverView& view = *s.View();
    const auto mask = static_cast<unsigned>(view.playingMask.load());
    std::set<const CAudioSource*> playing;
    for (int i = 0; i < CorvantaserverDoc::kMaxSources; ++i) {
        const CAudioSource* source = doc.sources[i];
        if (source != nullptr)
            CheckSource(*source, i, request);
        if ((mask >> i) & 1u) {
            if (source == nullptr)
                Fail("slot " + std::to_string(i) + " plays without a source", request);
            playing.insert(source);
        }
    }
    if (!view.bank || view.bank->filters.size() != static_cast<std::size_t>(std::popcount(mask)))
        Fail("the bank's filters do not match the playing mask", request);
    std::set<const CAudioSource*> rendered;
    for (const CSpatialFilter* filter : view.bank->filters)
        if (filter == nullptr || playing.count(filter->source) == 0 || !rendered.insert(filter->source).second)
            Fail("a filter renders a source that is not playing, or one twice", request);

    if (doc.mixer_rate != s.app->srate || doc.roomModel.rate != static_cast<float>(doc.mixer_rate))
        Fail("the rates differ from the server's", request);
    if (!Within(doc.room_width, 1, 100) || !Within(doc.room_depth, 1, 100) || !Within(doc.room_height, 1, 100))
        Fail("a room size out of range", request);
    if (!Within(doc.reflect_wall, 0, 0.999f) || !Within(doc.reflect_floor, 0, 0.999f) ||
        !Within(doc.reflect_ceiling, 0, 0.999f))
        Fail("a reflection out of range", request);
    int bands = 0;
    for (int i = 0; i < CorvantaserverDoc::kBands; ++i) {
        if (!Within(doc.bandGain[i], 0, 0.999f))
            Fail("a band gain out of range", request);
        if (doc.bandGain[i] > 0.0f)
            bands = i + 1;
    }
    if (doc.bandCount != bands)
        Fail("the band count differs from the gains", request);
    const CPosition& l = doc.listener;
    if (!Within(l.x, 0, 100) || !Within(l.y, 0, 100) || !Within(l.z, 0, 100) ||
        !Within(l.direction.azimuth, -3.1415927f, 3.1415927f) ||
        !Within(l.direction.elevation, -1.5707964f, 1.5707964f))
        Fail("the listener out of range", request);
    if (!Within(doc.render_mode, 0, 15) || !Within(doc.reverb_time, 0, 65000.0 / doc.mixer_rate))
        Fail("render mode or reverberation time out of range", request);
    if (!Within(doc.reverberation_ir, 0, 65000) || (doc.reverberation_ir > 0) != (doc.reverbLeft != nullptr) ||
        (doc.reverberation_ir > 0) != (doc.reverbRight != nullptr))
        Fail("the reverberation response and its length disagree", request);
    if (doc.equalisation_ir < 0 || (doc.equalisation_ir > 0) != (doc.eqLeft != nullptr) ||
        (doc.equalisation_ir > 0) != (doc.eqRight != nullptr))
        Fail("the equalisation response and its length disagree", request);
    if (doc.hrir_pca < 0 || doc.hrir_pca > std::max(doc.hrirStore.termCount, 0))
        Fail("more principal components than the set has", request);
}

// The state every input starts from: a tone in slot 0, a noise source (no samples) in slot 5 and
// a stereo tone without a position in slot 31; slots 0 and 31 playing.
void Prepare(CFuzzServer& s)
{
    s.New();
    CorvantaserverDoc& doc = *s.Doc();
    const std::vector<float> mono = Tone(4000, 50.0);
    const std::vector<float> left = Tone(3000, 20.0);
    const std::vector<float> right = Tone(3000, 30.0);
    auto* tone = new CAudioSource;
    tone->SetSamples(4000, mono.data(), nullptr, doc.mixer_rate, doc.mixer_rate);
    tone->SetPosition(CPosition(1.0f, 2.0f, 1.2f));
    auto* noise = new CAudioSource;
    noise->SetPosition(CPosition(3.0f, 0.5f, 2.0f));
    auto* dry = new CAudioSource;
    dry->SetSamples(3000, left.data(), right.data(), doc.mixer_rate, doc.mixer_rate);
    dry->noPosition = 1;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.sources[0] = tone;
        doc.sources[5] = noise;
        doc.sources[31] = dry;
    }
    s.View()->PlaySources(1u | (1u << 31));
    s.Settle();
}
} // namespace

extern "C" const char* __asan_default_options()
{
    // Freed memory held back for use-after-free reports would count against the memory bound.
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CFuzzServer* server = [] {
        RegisterFuzzHttpLimits();
        return new CFuzzServer("dispatcher"); // its threads may run at exit
    }();
    CFuzzServer& s = *server;
    s.budget.Begin();
    Prepare(s);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t request = 1; request <= kMaxRequests && !rest.empty(); ++request) {
        const std::size_t end = rest.find(kSeparator);
        const std::string_view bytes = rest.substr(0, std::min(end, kMaxRequestBytes));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
        Dispatch(bytes, s.Doc());
        s.Settle();
        CheckDocument(s, request);
    }
    RenderBlocks(s.View(), 3, "after the requests");
    s.messages.Clear();
    s.budget.End();
    return 0;
}
