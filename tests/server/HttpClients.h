#pragma once

// Real HTTP clients for the server tests: curl and Python's http.client, run as processes.

#include <cstdio>
#include <string>

namespace servertest {

// Runs a shell command; its standard output, and whether it ended with status 0.
inline bool RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    return pclose(pipe) == 0;
}

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string Url(int port, const std::string& target)
{
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

// curl with the arguments given (quoted by the caller) and the URL; the reply as curl wrote it.
inline std::string CurlCommand(int port, const std::string& target, const std::string& arguments = "-s -S")
{
    return "curl --max-time 60 " + arguments + " " + Quoted(Url(port, target));
}

// The Python client: "status\n" and the body.
inline std::string PythonCommand(int port, const std::string& target, const std::string& file = "",
                                 const std::string& type = "")
{
    std::string command = "python3 " + Quoted(std::string(ORVANTA_SOURCE_DIR) + "/tests/server/orvclient.py") + " " +
        std::to_string(port) + " " + Quoted(target);
    if (!file.empty())
        command += " " + Quoted(file);
    if (!type.empty())
        command += " " + Quoted(type);
    return command;
}

// Whether text has the shape of pattern, in which '#' stands for any decimal digit.
inline bool LooksLike(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i])
            return false;
    return true;
}

// The pages of the server.
inline std::string ServerPage(const std::string& body)
{
    return "<html><head><title>OrvantaServer</title></head><body><h1>OrvantaServer</h1><p>" + body +
        "</body></html>\n";
}

} // namespace servertest
