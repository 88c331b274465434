#pragma once

// Conversions of the server's stored settings.

// The HTTP ports a user may choose in the settings dialog.
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// Reverberation time and mixer level are stored as counts of thousandths.
float FromThousandths(unsigned stored);
// The same count taken as a signed 32-bit number.
float SignedFromThousandths(unsigned stored);
// Rounded to the nearest thousandth, so that a value read back and saved again keeps it; limited
// to what a stored count can hold.
unsigned ToThousandths(float value);

// The late response holds at most 65000 samples: a reverberation time whose srate x reverb exceeds
// that is cut to the longest whole thousandth that fits. True when reverb was limited.
bool LimitReverbTime(float& reverb, int srate);
