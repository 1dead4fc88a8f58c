// What the file system under a path is, where a program's files must know it:
// a network share, whose locks and shared memory do not reach from one host
// to another.
#pragma once

#include <string>

namespace vestra::platform {

// The kind of network share the path lies on ("nfs", "cifs", "network
// drive", "UNC path", ...), or empty for a local file system. A path not there yet is
// judged by the nearest folder above it that is.
std::string NetworkShareOf(const std::string& path);

}  // namespace vestra::platform
