/*
 * Collects from the parameters which slot to report and which reports to write, reads which
 * sources are playing from the view, then builds the reply text under sourceLock with one line per
 * slot and report. The "status" lines all come before the "location" lines, and each report walks
 * the same slot range.
 */
#include "server/HandleGet.h"

#include "audio/CAudioSource.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/FormatText.h"
#include "server/ParameterWalk.h"
#include "server/ParseBoundedNumber.h"

#include <mutex>

int HandleGet(const CMapStringToString& parameters, CorvantaserverDoc* doc, std::string* text)
{
    text->clear();
    // -1 stands for every slot. BoundedNumber caps the index at 100, so any index from kMaxSources
    // up to 100 also selects every slot.
    int index = -1;
    bool status = false;
    bool location = false;
    ForEachParameter(parameters, [&](const std::string& key, const std::string& value) {
        if (key == "source_index") {
            if (!value.empty())
                index = static_cast<int>(BoundedNumber(value, 0.0, 100.0));
        } else if (key == "status") {
            status = true;
        } else if (key == "location") {
            location = true;
        }
    });
    // Before the view exists, and once it is gone, no source plays.
    const CorvantaserverView* view = GetActiveServerView();
    // Bit i set means slot i is playing; each status line reads it as (playing >> i) & 1.
    const int playing = view != nullptr ? view->playingMask.load() : 0;
    // For example, source_index=5 gives first = last = 5, while a missing index or 40 gives 0 to
    // kMaxSources - 1.
    const bool every = index < 0 || index >= CorvantaserverDoc::kMaxSources;
    const int first = every ? 0 : index;
    const int last = every ? CorvantaserverDoc::kMaxSources - 1 : index;

    // The slots are read under this lock because a reset may delete sources meanwhile.
    std::lock_guard<std::mutex> hold(doc->sourceLock);
    if (status) {
        for (int i = first; i <= last; ++i) {
            const CAudioSource* source = doc->sources[i];
            // When every slot is asked for, empty slots are skipped. A single asked-for slot that
            // is empty still gets a line of zeros, so its reply is never empty.
            if (source != nullptr)
                *text += FormatText("Source %d Samples %d Position %d Loop %d Level %g Playing %d\n", i, source->frames,
                                    source->playIndex, source->loop, static_cast<double>(source->level),
                                    (playing >> i) & 1);
            else if (!every)
                *text += FormatText("Source %d Samples 0 Position 0 Loop 0 Level 0 Playing 0\n", i);
        }
    }
    if (location) {
        for (int i = first; i <= last; ++i) {
            const CAudioSource* source = doc->sources[i];
            if (source != nullptr)
                *text += FormatText("Source %d X %g Y %g Z %g\n", i, static_cast<double>(source->position.x),
                                    static_cast<double>(source->position.y), static_cast<double>(source->position.z));
            else if (!every)
                *text += FormatText("Source %d X 0 Y 0 Z 0\n", i);
        }
    }
    return 1;
}
