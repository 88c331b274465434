#pragma once
#include "platform/HResult.h"

// Start-up calls of the Windows class library that have nothing to do on Linux: kept so
// start-up code reads in its specified order; each succeeds.
struct INITCOMMONCONTROLSEX
{
    unsigned dwSize = sizeof(INITCOMMONCONTROLSEX);
    unsigned dwICC = 0;
};
constexpr unsigned ICC_WIN95_CLASSES = 0xFF;
constexpr unsigned ICC_STANDARD_CLASSES = 0x4000;

inline bool InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return true; }
inline bool AfxOleInit() { return true; }
inline void AfxOleTerm(bool = true) {}
inline void AfxEnableControlContainer() {}
inline bool AfxSocketInit() { return true; }
inline HRESULT CoInitialize(void*) { return S_OK; }
inline void CoUninitialize() {}
