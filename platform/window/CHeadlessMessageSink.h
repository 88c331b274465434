#pragma once
#include "platform/window/CMessageSink.h"

// Writes "<caption>: <text>" as one line to standard error and answers at once: IDOK for a box
// with an OK button only, else IDCANCEL (IDNO for Yes/No). Nobody is asked.
class CHeadlessMessageSink : public CMessageSink
{
public:
    int Show(const std::string& text, UINT type, const std::string& caption) override;
    bool CanAsk() const override { return false; }
};
