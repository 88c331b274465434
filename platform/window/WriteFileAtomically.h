#pragma once

#include <filesystem>
#include <string>

// Writes text to path through a temporary file beside it, synced and renamed over the target,
// so a reader sees the old contents or the new ones, never a torn file. Creates missing folders.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text);
