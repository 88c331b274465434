#pragma once

// Points where slow work runs (room responses, filter paths, an upload's conversion), always
// outside the locks that the render thread takes. A test installs a probe to act while that
// work is under way, such as rendering a block through the view lock; the programs install
// none, and a point then costs one atomic load.
using SlowWorkProbe = void (*)(const char* work, void* context);

// Installs probe (null: none); context is handed to every call.
void SetSlowWorkProbe(SlowWorkProbe probe, void* context);
// Calls the probe, if any, with the name of the work about to run.
void ReachSlowWork(const char* work);
