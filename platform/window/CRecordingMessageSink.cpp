/*
 * Replaces the process-wide message sink while it exists, recording each box and answering every
 * one with the same set value. The lock lets boxes arrive from any thread while a test reads the
 * list.
 */
#include "platform/window/CRecordingMessageSink.h"

CRecordingMessageSink::CRecordingMessageSink() : previous(CMessageSink::Install(this)) {}

CRecordingMessageSink::~CRecordingMessageSink()
{
    CMessageSink::Install(previous);
}

int CRecordingMessageSink::Show(const std::string& text, UINT type, const std::string& caption)
{
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(Message{text, type, caption});
    // The answer is not consumed, so each box gets it until SetAnswer changes it.
    return answer;
}

void CRecordingMessageSink::SetAnswer(int newAnswer)
{
    std::lock_guard<std::mutex> guard(lock);
    answer = newAnswer;
}

std::vector<CRecordingMessageSink::Message> CRecordingMessageSink::Messages() const
{
    std::lock_guard<std::mutex> guard(lock);
    return messages;
}

std::vector<std::string> CRecordingMessageSink::Texts() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> texts;
    for (const Message& message : messages)
        texts.push_back(message.text);
    return texts;
}

void CRecordingMessageSink::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the recorded messages go; the answer stays.
    messages.clear();
}
