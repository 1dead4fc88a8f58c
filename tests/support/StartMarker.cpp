// Proof that a Windows test program started: before any other static object
// of the program is built, the file that the Wine runner names is created.
// Its absence after a failed run means Wine never ran the program.
#include <cstdio>
#include <cstdlib>

namespace {

struct StartMarker {
  StartMarker() {
    const char* path = std::getenv("VESTRA_STARTED_FILE");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* file = std::fopen(path, "w")) std::fclose(file);
  }
};

// The lowest priority open to programs runs first among our static objects.
__attribute__((init_priority(101))) const StartMarker kStartMarker;

}  // namespace
