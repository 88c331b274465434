#pragma once

// Speed of sound with which distances become delays. The two programs were tuned with different
// values and their stored scenes and measurements depend on them.
#ifdef ORVANTA_SERVER
inline constexpr double SOUND_SPEED = 334.0;
#else
inline constexpr double SOUND_SPEED = 330.0;
#endif
