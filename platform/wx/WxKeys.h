#pragma once

// Key codes between wxWidgets and the layer's virtual keys (VirtualKeys.h): letters and digits
// are their upper-case ASCII in both.

// The virtual key of a wx key-down code; 0 for keys the programs never see.
unsigned VirtualKeyFromWx(int wxKeyCode);
// The wx key code of a virtual key (for accelerator tables); 0 when it has none.
int WxKeyFromVirtualKey(unsigned virtualKey);
