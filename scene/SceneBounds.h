#pragma once

#include "audio/SceneRateRange.h"

#include <string>
#include <vector>

// The numbers both scene readers accept. Each bound lies far outside any real scene and near
// enough that everything the engine derives from the value stays finite as a float: path delays
// in samples, image-source gains, source gains, response lengths. A line with a number beyond
// its bound is refused with the reader's "Invalid ... value" message.

// Rates: kMinSceneRate .. kMaxSceneRate, those the engine, the converters and the stream work at.
// Positions, room sizes and points faced, metres: far beyond any room, near enough that every
// path's delay in samples stays well inside an int at the highest rate.
inline constexpr double kMaxSceneCoordinate = 100000.0;
// Reflection coefficients: a passive wall gives back at most what reaches it. Beyond 1 the
// image sources' gains grow with their order and overflow.
inline constexpr double kMaxReflection = 1.0;
// Levels and the reference level, dB, and the most a level may lie above the reference: louder
// than any sound in air (about 194 dB SPL), and a source gain of at most 10^10 times the one that
// gives the samples the RMS of a full-scale sine.
inline constexpr double kMaxSceneLevel = 200.0;
// Reverberation times, seconds: the late response is at most 65000 samples long whatever the
// time, so a longer time adds nothing.
inline constexpr double kMaxReverbTime = 1000.0;

// v in [low, high]; NaN never is.
bool InBounds(double v, double low, double high);

// Each of the first count numbers of the list, those present, lies in [-limit, limit]. With
// limit the float range: numbers the engine keeps as floats and takes at any size (facing
// angles, band gains, which the wall design limits itself).
bool ListWithin(const std::vector<std::string>& pieces, std::size_t count, double limit);
bool ListWithinFloats(const std::vector<std::string>& pieces, std::size_t count);

// The first three numbers, missing ones 0, are coordinates.
bool AreSceneCoordinates(const std::vector<std::string>& pieces);
bool IsSceneRate(int rate);
bool IsReverbTime(double seconds);
// A source level given the reference level in force: the level within kMaxSceneLevel, and at
// most that far above the reference (far below it the gain only vanishes).
bool IsSourceLevel(double level, double reference);
// The level a source is given relative to the reference: level - reference, at most
// kMaxSceneLevel (as loud as a scene may make it; far below the reference the gain only vanishes).
double LevelAboveReference(double level, double reference);
// A facing: one or two angles in degrees (any float: the engine wraps them), or three
// coordinates of a point.
bool IsSceneFacing(const std::vector<std::string>& pieces);
// A [source] or [noise] "level" list: a first word beginning "fix", or a source level (no word
// reads as 0).
bool IsSceneLevelValue(const std::vector<std::string>& pieces, double reference);
