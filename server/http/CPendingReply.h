#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CIPSocket;
class CUploadCharge;

// A reply on its way out: its bytes (the head, then the data) and what it holds until they are
// sent, namely the data (from malloc) and the shares of the memory budgets charged for it. It is
// sent without waiting, as far as the socket takes it each time.
class CPendingReply
{
public:
    // The data is borrowed; TakeData makes the reply free it.
    CPendingReply(std::string head, const unsigned char* data, std::size_t dataLength);
    ~CPendingReply();
    CPendingReply(const CPendingReply&) = delete;
    CPendingReply& operator=(const CPendingReply&) = delete;

    void TakeData(unsigned char* data) { owned = data; }

    // Sends what the socket takes now; false when the peer has gone.
    bool SendSome(const CIPSocket& socket);
    bool Done() const { return sent == head.size() + dataLength; }
    // The bytes the peer has acknowledged: those sent less those still queued in the socket.
    long long Taken(const CIPSocket& socket) const;

    // Released with the reply, once its bytes have gone.
    std::unique_ptr<CUploadCharge> uploadCharge;
    std::unique_ptr<CUploadCharge> imageCharge;
    // After the last byte the client may still be sending: it is let see the end of the reply,
    // and what it sends is discarded a short while, so that closing does not reset the connection.
    bool linger = false;

private:
    std::string head;
    const unsigned char* data;
    std::size_t dataLength;
    unsigned char* owned = nullptr;
    std::size_t sent = 0;
};
