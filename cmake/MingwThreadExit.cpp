// Linked into every Windows executable (cmake/VestraOptions.cmake).
//
// With mingw-w64's emulated thread-local storage, a thread_local object
// lives in memory that libgcc frees at thread exit through a winpthreads key,
// and its destructor is run by libstdc++ through another key. winpthreads
// runs key destructors in the order the keys were made, and the storage's key
// is made at the first thread_local access, before the first destructor is
// registered: so the storage is freed first and the destructor then runs on
// freed memory. Qt's own per-thread regular expression stack is such an
// object; once libpq.dll (OpenSSL inside) also works at thread exit, that
// memory is reused and a thread that matched a regular expression (the
// PostgreSQL driver does, on connecting) crashes as it ends.
//
// Registering one empty thread-exit destructor before anything else runs makes
// libstdc++'s key first, so every destructor runs while its storage is there.
#include <cxxabi.h>

namespace {

void Nothing(void*) {}

struct DestructorsBeforeStorage {
  DestructorsBeforeStorage() { abi::__cxa_thread_atexit(Nothing, nullptr, nullptr); }
};

__attribute__((init_priority(101))) const DestructorsBeforeStorage kDestructorsBeforeStorage;

}  // namespace
