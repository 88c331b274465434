/*
 * Starts a program in a forked child with a changed environment and an optional file for standard
 * error; the parent keeps the pid and polls it without blocking to learn the exit status, and
 * kills and reaps it if it still runs at destruction.
 */
#include "tests/gui/support/CProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

CProgram::CProgram(const std::vector<std::string>& arguments, const Environment& env, const std::string& errorFile)
{
    pid = fork();
    // The parent returns here, with the child's pid, or with -1 if fork failed, which Running
    // treats as not running.
    if (pid != 0)
        return;
    for (const auto& [name, value] : env)
    {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    if (!errorFile.empty())
    {
        const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error is redirected only when the file could be opened.
        if (fd >= 0)
            dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // execv returns only on failure; _exit ends the child with 127 without running the parent's
    // exit handlers.
    _exit(127);
}

CProgram::~CProgram()
{
    if (pid > 0 && !exited)
    {
        kill(pid, SIGKILL);
        // Reaps the killed child, so no zombie is left.
        waitpid(pid, nullptr, 0);
    }
}

bool CProgram::Running()
{
    if (exited || pid <= 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
        exited = true;
        // A child ended by a signal gives 128 plus its number, e.g. 137 for SIGKILL (9).
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return !exited;
}

void CProgram::Signal(int number)
{
    if (Running())
        kill(pid, number);
}

bool CProgram::WaitForExit(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Running())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
