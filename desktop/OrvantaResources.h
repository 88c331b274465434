#pragma once
#include "platform/window/Resources.h"

// The desktop program's resources: strings and prompts, the menu, accelerators and toolbar of
// the document template (128), the About box (100) and the device dialog (310).
const CResources& OrvantaResources();

constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDP_OLE_INIT_FAILED = 100;
