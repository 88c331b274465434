/*
 * Creates the folder and fills a unique temporary file beside the target. It then syncs and closes
 * that file and renames it over the target; any failure removes the temporary file.
 */
#include "platform/window/WriteFileAtomically.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return false;
    std::string temporary = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size())
    {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        // A write interrupted by a signal is retried; a zero return or any other error stops the
        // loop, and the call fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Syncing before the rename keeps a crash from leaving the new name pointing at unwritten
    // data.
    bool ok = written == text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}
