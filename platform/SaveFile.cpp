#include "platform/SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {
// As the kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

// The file a path names once symbolic links in its last part are followed; the path itself when
// it is no link (also when nothing exists there yet). A link to nothing names the file a write
// through it would create. False for a loop of links.
bool FollowLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        char buffer[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), buffer, sizeof buffer);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer))
            return false;
        const std::string link(buffer, static_cast<std::size_t>(n));
        const std::size_t slash = target.rfind('/');
        if (link.front() == '/' || slash == std::string::npos)
            target = link;
        else
            target = target.substr(0, slash + 1) + link;
    }
    return false;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The longest file name the folder's file system takes.
std::size_t NameMax(const std::string& folder)
{
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// A new file beside target, so that the rename stays within one file system; created with the
// mode a plain create would give (0666 less the umask). Its name is the target's, cut where it
// would pass the file system's limit with the suffix (at a character's start, for UTF-8 names).
// Empty with errno set on failure.
std::string CreateTemporary(const std::string& target, int& fd)
{
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    const std::size_t limit = NameMax(FolderOf(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(getpid()), serial++);
        const std::size_t suffixLength = std::strlen(suffix);
        std::size_t kept = std::min(name.size(), limit > suffixLength ? limit - suffixLength : 0);
        while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
            --kept;
        const std::string candidate = folder + name.substr(0, kept) + suffix;
        fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    fd = -1;
    return std::string();
}

// The replacement takes the old file's owner, group and mode; false when they cannot all be
// kept. The owner goes first: a change of owner clears the set-id bits.
bool KeepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool Sync(int fd, const struct stat& info)
{
    // Pipes and character devices have nothing to flush and refuse the call.
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
        return true;
    return fsync(fd) == 0;
}

// The new contents over the old ones in the file itself. For a regular file the space is
// reserved first where the file system can, so that a full disk fails before anything is
// overwritten; the file is cut to the new length afterwards. create: the file does not exist yet
// and is made here, and removed again when the save fails.
bool WriteInPlace(const std::string& target, std::uint64_t size, const std::function<bool(CFileSink&)>& write,
                  bool create = false)
{
    // Not blocking in the open: a FIFO without a reader fails at once instead of waiting.
    const int fd = create ? open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                          : open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    if (ok)
        ok = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    const bool regular = ok && S_ISREG(info.st_mode);
    if (regular && size > static_cast<std::uint64_t>(info.st_size)) {
        const int reserved = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        ok = reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
    }
    CFileSink sink(fd);
    ok = ok && write(sink) && sink.Ok();
    if (ok && regular)
        ok = ftruncate(fd, static_cast<off_t>(sink.Written())) == 0;
    ok = ok && Sync(fd, info);
    ok = close(fd) == 0 && ok;
    if (!ok && create)
        unlink(target.c_str());
    return ok;
}

// No file may be made beside the target (the folder is not ours, or the path is at its longest
// and the temporary's name cannot fit): the target itself is written.
bool CanFallBackInPlace(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
} // namespace

bool CFileSink::Write(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (ok && count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return ok;
}

bool SaveFile(const std::string& path, std::uint64_t size, const std::function<bool(CFileSink&)>& write)
{
    std::string target;
    if (path.empty() || !FollowLinks(path, target))
        return false;
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // A file the user may not write stays as it is, although the folder would let us replace it.
    if (exists && (S_ISDIR(old.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    // Renaming over a device or a FIFO would put a plain file in its place; renaming over one of
    // several hard links would leave the other names with the old contents.
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1))
        return WriteInPlace(target, size, write);

    int fd = -1;
    const std::string temporary = CreateTemporary(target, fd);
    if (fd < 0)
        return CanFallBackInPlace(errno) && WriteInPlace(target, size, write, !exists);
    if (exists && !KeepOwnerAndMode(fd, old)) {
        close(fd);
        unlink(temporary.c_str());
        return WriteInPlace(target, size, write);
    }
    CFileSink sink(fd);
    bool ok = write(sink) && sink.Ok() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

bool SaveTextFile(const std::string& path, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories(FolderOf(path), error);
    if (error)
        return false;
    return SaveFile(path, text.size(), [&text](CFileSink& sink) { return sink.Write(text.data(), text.size()); });
}
