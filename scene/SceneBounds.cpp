/*
 * Range checks for values read from scene lines. All bounds are inclusive, and a NaN fails every
 * InBounds test because both comparisons are false.
 */
#include "scene/SceneBounds.h"

#include "scene/SceneValue.h"

#include <algorithm>
#include <limits>

bool InBounds(double v, double low, double high)
{
    return v >= low && v <= high;
}

bool ListWithin(const std::vector<std::string>& pieces, std::size_t count, double limit)
{
    // Only the first count pieces are checked, so a shorter or empty list passes.
    for (std::size_t i = 0; i < count && i < pieces.size(); ++i) {
        if (!InBounds(TextNumber(pieces[i]), -limit, limit))
            return false;
    }
    return true;
}

bool ListWithinFloats(const std::vector<std::string>& pieces, std::size_t count)
{
    return ListWithin(pieces, count, std::numeric_limits<float>::max());
}

bool AreSceneCoordinates(const std::vector<std::string>& pieces)
{
    return ListWithin(pieces, 3, kMaxSceneCoordinate);
}

bool IsSceneRate(int rate)
{
    return rate >= kMinSceneRate && rate <= kMaxSceneRate;
}

bool IsReverbTime(double seconds)
{
    return InBounds(seconds, 0.0, kMaxReverbTime);
}

bool IsSourceLevel(double level, double reference)
{
    // The level is also capped above the reference. For example, a level of kMaxSceneLevel with a
    // reference of -1 lies one above that cap and fails.
    return InBounds(level, -kMaxSceneLevel, kMaxSceneLevel) && level - reference <= kMaxSceneLevel;
}

double LevelAboveReference(double level, double reference)
{
    return std::min(level - reference, kMaxSceneLevel);
}

bool IsSceneFacing(const std::vector<std::string>& pieces)
{
    // Three or more pieces must form a point within the coordinate bound; fewer pieces must be at
    // most two values within float range.
    return pieces.size() >= 3 ? AreSceneCoordinates(pieces) : ListWithinFloats(pieces, 2);
}

bool IsSceneLevelValue(const std::vector<std::string>& pieces, double reference)
{
    // Any first piece starting with "fix", such as "fixed", is accepted without reading a number.
    if (!pieces.empty() && pieces.front().compare(0, 3, "fix") == 0)
        return true;
    return IsSourceLevel(ListNumber(pieces, 0, 0.0), reference);
}
