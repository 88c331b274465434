#pragma once

// Scene (mixer) rates, Hz, that the engine, the rate converters and the render stream all work at.
inline constexpr int kMinSceneRate = 1000;
inline constexpr int kMaxSceneRate = 768000;
