/*
 * Starts the real server binary as a child process with no display, inside a temporary home
 * directory of its own, and waits for it or kills it. The constructor writes a profile holding the
 * port, strips display and XDG variables from the environment and redirects stderr to a file in
 * the home. Tests then poll with WaitUntilAnswering or Get through curl, send signals to pid, and
 * collect the exit status with Wait. The destructor kills a child that has not been reaped and
 * deletes the home. FreePort and Listening get a port number from the system.
 */
#pragma once

// The server program as a real process: started without a display in a home of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace servertest {

// Reads /proc/self/exe, so this works only on Linux.
inline std::string ServerProgram()
{
    // The tests live in <build>/tests, the program in <build>.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orvantaserver").string();
}

// A file that is missing or cannot be read gives an empty string.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A listening socket on all addresses at a port the system chose; closed on destruction.
struct Listening {
    int fd = -1;
    int port = 0;
    Listening()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero, so bind lets the system choose one, and getsockname then reads the
        // chosen port.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
            std::abort();
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listening() { Close(); }
    void Close()
    {
        // Close can be called more than once: the descriptor is reset to -1 after closing.
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// The server started in a home of its own (empty profile but for the port and the settings lines
// given).
class ServerProcess
{
public:
    std::filesystem::path home;
    int port = 0;
    pid_t pid = -1;

    ServerProcess(int listenPort, std::vector<std::string> arguments, bool withDisplayVariables = false,
                  const std::string& settings = "")
        : port(listenPort)
    {
        // mkdtemp replaces the XXXXXX in the buffer with the unique directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvheadlessXXXXXX").string();
        home = mkdtemp(pattern.data());
        std::filesystem::create_directories(home / "config/Orvanta");
        // The extra settings lines are appended after portno inside the [settings] section, so
        // they must supply their own newlines.
        std::ofstream(home / "config/Orvanta/OrvantaServer.ini") << "[settings]\nportno=" << port << "\n" << settings;

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // The inherited display and XDG variables are dropped so that the child's display and
            // profile come only from what this constructor sets.
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        if (withDisplayVariables)
            env.push_back("DISPLAY=:9999"); // --headless must win over it
        const std::string program = ServerProgram();
        arguments.insert(arguments.begin(), program);
        // argv and envp point into the strings of arguments and env, so those vectors must not
        // change before posix_spawn.
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errPath = (home / "stderr.txt").string();
        // stderr goes to stderr.txt in the home, where Stderr reads it; stdout is discarded.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The child starts in the home directory, so relative paths in the server resolve there.
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ServerProcess()
    {
        // A pid above zero means the child has not been reaped by Wait, so it is killed and reaped
        // here.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // The exit status, or -1 when it does not end within the time.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        // Polls every 20 ms with WNOHANG. A child ended by a signal returns 128 plus the signal
        // number. On timeout pid is kept, so the destructor still kills the child.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string Stderr() const { return ReadFile((home / "stderr.txt").string()); }
    std::string Profile() const { return ReadFile((home / "config/Orvanta/OrvantaServer.ini").string()); }

    // curl's output for a path (the body only), and whether curl succeeded.
    bool Get(const std::string& path, std::string& body) const
    {
        // The path is placed inside single quotes, so a query with & reaches curl whole; each call
        // gives up after 10 seconds.
        const std::string command = "curl -s -S --max-time 10 'http://127.0.0.1:" + std::to_string(port) + path + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        body.clear();
        char chunk[4096];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            body.append(chunk, n);
        // True only when curl exits with status 0.
        return pclose(pipe) == 0;
    }

    bool WaitUntilAnswering()
    {
        // Polls the root path every 50 ms for up to 60 seconds; any answer that curl accepts
        // counts.
        std::string body;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (Get("/", body))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

inline int FreePort()
{
    // The probe socket is closed when the function returns, leaving only the port number.
    Listening probe;
    return probe.port;
}

} // namespace servertest
