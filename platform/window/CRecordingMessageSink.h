#pragma once
#include "platform/window/CMessageSink.h"

#include <mutex>
#include <string>
#include <vector>

// Keeps every message box for tests; answers IDOK, or what SetAnswer gave. Installs itself for
// its lifetime.
class CRecordingMessageSink : public CMessageSink
{
public:
    struct Message
    {
        std::string text;
        UINT type = 0;
        std::string caption;
    };

    CRecordingMessageSink();
    ~CRecordingMessageSink() override;

    int Show(const std::string& text, UINT type, const std::string& caption) override;
    void SetAnswer(int answer);
    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;
    void Clear();

private:
    mutable std::mutex lock;
    std::vector<Message> messages;
    int answer = 1;
    CMessageSink* previous;
};
