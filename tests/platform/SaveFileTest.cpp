// Saving keeps what the user's path is: each kind of target, saved over, must stay that kind of
// thing and get the new bytes where the user will look for them.
#include "platform/SaveFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;

const std::string kOld = "old contents, longer than the new ones\n";
const std::string kNew = "new\n";

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A path of exactly length bytes in d: folders of long names, then a file name of 100 to 255 bytes.
std::string PathOfLength(const std::string& d, std::size_t length)
{
    std::string folder = d;
    while (length - folder.size() - 1 > NAME_MAX) {
        folder += "/" + std::string(std::min<std::size_t>(250, length - folder.size() - 102), 'd');
        fs::create_directory(folder);
    }
    return folder + "/" + std::string(length - folder.size() - 1, 'n');
}

struct stat Lstat(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// A prepared target: where the save goes, and where its bytes are then read back (empty for a
// device, whose bytes cannot be read back); fifoReader is the open read end of a FIFO.
struct Target {
    std::string path;
    std::string readBack;
    int fifoReader = -1;
};

struct Case {
    const char* name;
    std::function<Target(const std::string& dir)> prepare;
    bool saved;
    // The file read back is a new one (replaced by a rename) rather than the old one rewritten.
    bool replaced;
    // Device nodes and a read-only folder are made in a tmpfs of a private mount namespace.
    bool privateMounts = false;
};

const Case kCases[] = {
    {"regular file", [](const std::string& d) { Put(d + "/f", kOld); return Target{d + "/f", d + "/f"}; }, true, true},
    {"no file yet", [](const std::string& d) { return Target{d + "/f", d + "/f"}; }, true, true},
    {"symbolic link",
     [](const std::string& d) {
         Put(d + "/target", kOld, 0640);
         symlink("target", (d + "/link").c_str());
         return Target{d + "/link", d + "/target"};
     },
     true, true},
    // The longest name a plain write takes; its replacement must still be named within the limit.
    {"name of NAME_MAX bytes",
     [](const std::string& d) {
         const std::string f = d + "/" + std::string(NAME_MAX, 'n');
         Put(f, kOld);
         return Target{f, f};
     },
     true, true},
    {"no file yet, name of NAME_MAX bytes",
     [](const std::string& d) {
         const std::string f = d + "/" + std::string(NAME_MAX, 'n');
         return Target{f, f};
     },
     true, true},
    // No name beside it fits in the longest path: the file is written in place, or made there.
    {"path of PATH_MAX - 1 bytes",
     [](const std::string& d) {
         const std::string f = PathOfLength(d, PATH_MAX - 1);
         Put(f, kOld);
         return Target{f, f};
     },
     true, false},
    {"no file yet, path of PATH_MAX - 1 bytes",
     [](const std::string& d) {
         const std::string f = PathOfLength(d, PATH_MAX - 1);
         return Target{f, f};
     },
     true, false},
    {"mode 600", [](const std::string& d) { Put(d + "/f", kOld, 0600); return Target{d + "/f", d + "/f"}; }, true, true},
    {"hard link",
     [](const std::string& d) {
         Put(d + "/f", kOld);
         link((d + "/f").c_str(), (d + "/other").c_str());
         return Target{d + "/f", d + "/other"};
     },
     true, false},
    {"FIFO with a reader",
     [](const std::string& d) {
         mkfifo((d + "/p").c_str(), 0644);
         return Target{d + "/p", "", open((d + "/p").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
     },
     true, false},
    {"FIFO without a reader",
     [](const std::string& d) {
         mkfifo((d + "/p").c_str(), 0644);
         return Target{d + "/p", ""};
     },
     false, false},
    {"full device",
     [](const std::string& d) {
         mknod((d + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7));
         return Target{d + "/full", ""};
     },
     false, false, true},
    {"null device",
     [](const std::string& d) {
         mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3));
         return Target{d + "/null", ""};
     },
     true, false, true},
    // Root may write any folder: a read-only bind mount of the folder stands for one the user may
    // not write, with the file itself a writable bind mount inside it.
    {"folder not writable",
     [](const std::string& d) {
         Put(d + "/outside", kOld);
         fs::create_directory(d + "/ro");
         Put(d + "/ro/f", "");
         const std::string ro = d + "/ro";
         if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0 ||
             mount((d + "/outside").c_str(), (ro + "/f").c_str(), nullptr, MS_BIND, nullptr) != 0)
             return Target{};
         return Target{ro + "/f", d + "/outside"};
     },
     true, false, true},
};

// Saves over the prepared target and tells what went wrong, or nothing.
std::string SaveOver(const Case& c, const std::string& dir)
{
    const Target t = c.prepare(dir);
    if (t.path.empty())
        return "could not prepare the target";
    std::ostringstream wrong;
    const std::string folder = fs::path(t.path).parent_path().string();
    const std::set<std::string> namesBefore = Names(folder);
    const struct stat before = Lstat(t.path);
    const struct stat readBefore = Lstat(t.readBack.empty() ? t.path : t.readBack);

    const bool saved = SaveTextFile(t.path, kNew);
    if (saved != c.saved)
        wrong << "saved " << saved << "; ";

    const struct stat after = Lstat(t.path);
    if ((after.st_mode & S_IFMT) != (before.st_mode & S_IFMT) && before.st_mode != 0)
        wrong << "the path changed its kind; ";
    if (S_ISCHR(before.st_mode) && after.st_rdev != before.st_rdev)
        wrong << "the device changed; ";
    if (S_ISLNK(before.st_mode) && S_ISLNK(after.st_mode) && fs::read_symlink(t.path) != "target")
        wrong << "the link changed; ";
    std::set<std::string> namesWanted = namesBefore;
    namesWanted.insert(fs::path(t.path).filename().string());
    if (Names(folder) != namesWanted)
        wrong << "left other files in the folder; ";

    if (!t.readBack.empty()) {
        const std::string want = c.saved ? kNew : kOld;
        if (Contents(t.readBack) != want)
            wrong << "read back '" << Contents(t.readBack) << "'; ";
        const struct stat read = Lstat(t.readBack);
        if ((read.st_ino != readBefore.st_ino) != c.replaced && before.st_mode != 0)
            wrong << (c.replaced ? "rewritten in place; " : "replaced; ");
        const mode_t mode = before.st_mode != 0 ? readBefore.st_mode & 07777 : 0644;
        if ((read.st_mode & 07777) != mode)
            wrong << "mode " << std::oct << (read.st_mode & 07777) << std::dec << "; ";
        if (read.st_uid != (before.st_mode != 0 ? readBefore.st_uid : geteuid()))
            wrong << "owner changed; ";
    }
    if (t.fifoReader >= 0) {
        char buffer[64] = {};
        const ssize_t n = read(t.fifoReader, buffer, sizeof buffer);
        if (std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))) != kNew)
            wrong << "the reader got " << n << " bytes; ";
        close(t.fifoReader);
    }
    return wrong.str();
}

// Runs the case in a child process with a mount namespace and a tmpfs of its own at dir, so
// nothing it mounts or makes reaches the machine. 77 from the child: not permitted here.
std::string RunWithPrivateMounts(const Case& c, const std::string& dir, bool& permitted)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _exit(77);
        const std::string wrong = SaveOver(c, dir);
        [[maybe_unused]] const ssize_t sent = write(channel[1], wrong.data(), wrong.size());
        _exit(0);
    }
    close(channel[1]);
    std::string wrong;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        wrong.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    permitted = !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
    if (permitted && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return "the child failed";
    return wrong;
}

TEST(SaveFile, EachKindOfTargetKeepsWhatItIs)
{
    const mode_t mask = umask(022);
    std::vector<std::string> notPermitted;
    for (const Case& c : kCases) {
        char pattern[] = "/tmp/orvanta-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        bool permitted = true;
        const std::string wrong = c.privateMounts ? RunWithPrivateMounts(c, dir, permitted) : SaveOver(c, dir);
        if (!permitted)
            notPermitted.push_back(c.name);
        EXPECT_EQ(wrong, "") << c.name;
        fs::remove_all(dir);
    }
    umask(mask);
    if (!notPermitted.empty()) {
        std::string names;
        for (const std::string& name : notPermitted)
            names += " '" + name + "'";
        GTEST_SKIP() << "no private mount namespace here (needs root): not run:" << names;
    }
}

} // namespace
