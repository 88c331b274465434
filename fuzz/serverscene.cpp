// A scene document from arbitrary bytes, opened by the render server as File > Open does (after
// File > New, so that every input starts from the same document), then every source played as
// "/play" does and a few blocks pulled through the render callback. Every sample must be finite;
// each input's work and memory are bounded (CPU time here, memory by the options).
#include "FuzzServer.h"

#include <cstdint>
#include <string>

using namespace fuzzsupport;

extern "C" const char* __asan_default_options()
{
    // Freed memory held back for use-after-free reports would count against the memory bound.
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CFuzzServer* server = new CFuzzServer("serverscene"); // its threads may run at exit
    CFuzzServer& s = *server;
    const std::string path = s.folder + "/scene.ovn";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    s.budget.Begin();
    s.New();
    const bool opened = s.app->GetDocTemplate()->OpenDocumentFile(path.c_str()) != nullptr;
    s.start.Restore();
    s.Settle();
    s.View()->PlaySources(0xFFFFFFFFu);
    s.Settle();
    RenderBlocks(s.View(), 5, opened ? "scene opened" : "scene refused");
    s.messages.Clear();
    s.budget.End();
    return 0;
}
