#pragma once
#include <string>
#include <utility>
#include <vector>

// A program started as a process of its own, with variables added to or taken out of the
// environment and its standard error kept in a file; killed if it still runs at the end.
class CProgram
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // An empty value takes the variable out of the environment.
    CProgram(const std::vector<std::string>& arguments, const Environment& env, const std::string& errorFile = "");
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    bool Running();
    void Signal(int number);
    // Waits at most seconds for the end; false when it still runs.
    bool WaitForExit(double seconds);
    // The exit status, or 128 + the signal that ended it; -1 while it runs.
    int ExitStatus() const { return exitStatus; }

private:
    int pid = -1;
    bool exited = false;
    int exitStatus = -1;
};
