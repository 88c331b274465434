#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Where a save's bytes go: the file being written. Write reports false once any write failed.
class CFileSink
{
public:
    explicit CFileSink(int fd) : fd(fd) {}
    bool Write(const void* bytes, std::size_t count);
    bool Ok() const { return ok; }
    std::uint64_t Written() const { return written; }

private:
    int fd;
    bool ok = true;
    std::uint64_t written = 0;
};

// Saves a file so that the user's path keeps meaning what it meant:
// - a regular file, or no file yet, in a folder we may write: the bytes go to a new file beside
//   the target, synced, then renamed over it, so a failed save (full disk) keeps the old file
//   whole. A symbolic link is followed and its target replaced; an existing file's mode and, where
//   we may set it, its owner and group are kept. The new file's name is the target's, cut to fit
//   the file system's limit on names.
// - a device or a FIFO: written in place, as a plain write would (a FIFO without a reader fails
//   rather than waiting for one).
// - a regular file with further hard links, or whose owner the replacement could not keep, or in
//   a folder we may not write, or whose path is too long for any name beside it: written in
//   place, the space reserved first where the file system can, so a full disk fails before the
//   old contents are touched. A file that does not exist yet is then made in place, and removed
//   again when the save fails.
// write is called once with the sink and returns false to fail the save; size is the number of
// bytes it will write. The data must be complete in memory before the call: an in-place save
// truncates the old contents as it goes.
bool SaveFile(const std::string& path, std::uint64_t size, const std::function<bool(CFileSink&)>& write);

// A text saved as above, missing folders created first (settings and registration files live in
// folders that a first run may not have yet).
bool SaveTextFile(const std::string& path, const std::string& text);
