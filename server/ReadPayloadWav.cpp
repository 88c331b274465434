/*
 * Lets the file-based WAV reader handle an in-memory image by writing it to a fresh temporary
 * file, reading that file back and unlinking it.
 */
#include "server/ReadPayloadWav.h"

#include "audio/WavFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {
std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

bool WriteAll(int fd, const unsigned char* data, int length)
{
    while (length > 0) {
        // write may store fewer bytes than asked, so the loop resumes from where it stopped. A
        // call interrupted by a signal is retried, and a zero-byte write counts as failure rather
        // than looping forever.
        const ssize_t n = write(fd, data, static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}
} // namespace

int ReadPayloadWav(const unsigned char* data, int length, float** left, float** right, int* rate)
{
    *left = nullptr;
    *right = nullptr;
    std::string name = TemporaryFolder() + "/ORVXXXXXX";
    // mkstemp replaces the six X's in place, so the name is passed as a writable buffer.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return 0;
    // A file that is not wholly written is not read: a cut-off image would read as one with
    // silence at its end.
    const bool written = WriteAll(fd, data, length < 0 ? 0 : length);
    const bool closed = close(fd) == 0;
    int frames = 0;
    int channels = 1;
    const int read = written && closed ? ReadWavFile(left, right, name.c_str(), &frames, &channels, rate) : 0;
    // The file is removed before the read's result is checked, so it goes on every path after
    // mkstemp succeeded.
    unlink(name.c_str());
    if (read == 0)
        return 0;
    if (channels == 1)
        *right = nullptr;
    // A readable file with no frames has its arrays freed here; the caller owns arrays only when
    // the return value is positive.
    if (frames <= 0) {
        delete[] *left;
        delete[] *right;
        *left = *right = nullptr;
        return 0;
    }
    return frames;
}
