#pragma once

#include "platform/window/WindowTypes.h"

class CDC;

// The 16 x 15 images of the server's toolbar buttons.
void DrawServerToolBarButton(UINT id, CDC& dc);
