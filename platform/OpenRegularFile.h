#pragma once

#include <cstdio>

// Opens path for reading when it names a regular file, symbolic links followed. Anything else (a
// device such as /dev/zero, a FIFO, a socket, a folder) fails with errno EINVAL, and the open
// never waits, not even for a FIFO's writer. The descriptor, or -1.
int OpenRegularFile(const char* path);

// The same as a binary stream, or null.
std::FILE* OpenRegularFileStream(const char* path);
