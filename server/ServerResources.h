#pragma once

#include "platform/window/Resources.h"

// The render server's strings, menu, accelerators, toolbar and dialogs.
const CResources& ServerResources();
