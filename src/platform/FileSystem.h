// What the file system under a path is, where a program's files must know it:
// a network share, whose locks and shared memory do not reach from one host
// to another; and writes that are on the disk, not in a cache, when they
// return, for files whose content must survive a crash or a pulled plug.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vestra::platform {

// The kind of network share the path lies on ("nfs", "cifs", "network
// drive", "UNC path", ...), or empty for a local file system. A path not there yet is
// judged by the nearest folder above it that is.
std::string NetworkShareOf(const std::string& path);

// The bytes free for this user on the file system holding the path (or the
// nearest folder above it that exists); nothing when it cannot be told.
std::optional<std::uint64_t> FreeBytes(const std::string& path);

// Appends the bytes to the file (made if it is not there) and returns once
// they are on the disk; false, with the system's words, when they may not be.
// Paths are UTF-8.
bool AppendDurably(const std::string& path, const std::string& bytes, std::string& error);
// Replaces the file's content with the bytes as one step: after a crash the
// file has either its old content or the new, never a part.
bool ReplaceDurably(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace vestra::platform
