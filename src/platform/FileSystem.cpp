/*
 * Answers questions about the file system under a path, and writes files whose bytes are flushed
 * to the disk before the call returns. Both questions first climb to the nearest existing folder,
 * so they work for a file that is yet to be made. Both writers share one open, write, flush and
 * close sequence per platform; the replacing one fills a neighbour file first and renames it over
 * the target. Write failures come back as false with the system's message in error.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include "platform/Win32Api.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#endif

namespace vestra::platform {

namespace {

// The path itself, or the nearest folder above it that exists.
std::filesystem::path Existing(const std::string& text) {
  std::error_code error;
  // Going through char8_t makes the path read the bytes as UTF-8; plain chars on Windows would be
  // taken in the ANSI code page.
  const std::u8string utf8(text.begin(), text.end());
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(utf8), error);
  if (error) return {};
  // For /data/new/log.txt with only /data there, the loop tries the file, then /data/new, and
  // stops at /data.
  while (!path.empty() && !std::filesystem::exists(path, error)) {
    // The root is its own parent, so a root that does not exist would keep the loop going for
    // ever.
    if (!path.has_relative_path()) return {};
    path = path.parent_path();
  }
  return path;
}

}  // namespace

std::string NetworkShareOf(const std::string& text) {
  const std::filesystem::path path = Existing(text);
  if (path.empty()) return {};
#if defined(_WIN32)
  const std::wstring name = path.wstring();
  if (name.rfind(L"\\\\", 0) == 0 && name.rfind(L"\\\\?\\", 0) != 0 &&
      name.rfind(L"\\\\.\\", 0) != 0)
    return "UNC path";
  wchar_t root[MAX_PATH];
  if (GetVolumePathNameW(name.c_str(), root, MAX_PATH) && GetDriveTypeW(root) == DRIVE_REMOTE)
    return "network drive";
  return {};
#elif defined(__linux__)
  struct statfs info;
  if (statfs(path.c_str(), &info) != 0) return {};
  // The kernel's magic numbers of the network file systems (linux/magic.h
  // and the file systems' own).
  struct Kind {
    unsigned long Magic;
    const char* Name;
  };
  static constexpr Kind kNetwork[] = {
      {0x6969, "nfs"},      {0x517B, "smb"},     {0xFF534D42, "cifs"},   {0xFE534D42, "smb2"},
      {0x5346414F, "afs"},  {0x6B414653, "afs"}, {0x73757245, "coda"},   {0x564C, "ncp"},
      {0x00C36400, "ceph"}, {0x01021997, "9p"},  {0x0BD00BD0, "lustre"}, {0x47504653, "gpfs"},
  };
  // f_type can be a signed type: 0xFF534D42 could arrive sign-extended to 64 bits and would match
  // no row without the mask.
  const auto magic = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
  for (const Kind& kind : kNetwork)
    if (kind.Magic == magic) return kind.Name;
  return {};
#else
  return {};
#endif
}

namespace {

std::filesystem::path PathOf(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

#if defined(_WIN32)
std::string SystemWords(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// Writes every byte to a handle opened for writing, then waits for the disk.
bool WriteAndFlush(HANDLE file, const std::string& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count; chunks of at most 1 MiB keep any size within it, and done
    // moves on by what was really written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      error = SystemWords(GetLastError());
      return false;
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    error = SystemWords(GetLastError());
    return false;
  }
  return true;
}

bool WriteNew(const std::wstring& name, DWORD access, DWORD disposition, const std::string& bytes,
              std::string& error) {
  HANDLE file =
      CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemWords(GetLastError());
    return false;
  }
  const bool written = WriteAndFlush(file, bytes, error);
  CloseHandle(file);
  return written;
}
#else
std::string SystemWords(int code) { return std::generic_category().message(code); }

bool WriteAll(int file, const std::string& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
    // A signal that came before any byte was written is no failure; the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error = SystemWords(errno);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(file) != 0) {
    error = SystemWords(errno);
    return false;
  }
  return true;
}

// Mode 0600 counts only when the file is created: then the owner alone may read and write it.
bool WriteFileAt(const std::string& path, int flags, const std::string& bytes, std::string& error) {
  const int file = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) {
    error = SystemWords(errno);
    return false;
  }
  const bool written = WriteAll(file, bytes, error);
  // A failed close is a failure too, but it must not replace the message of an earlier write
  // error.
  if (::close(file) != 0 && written) {
    error = SystemWords(errno);
    return false;
  }
  return written;
}

// A rename is durable once the folder that holds the name is.
void SyncFolderOf(const std::filesystem::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}
#endif

}  // namespace

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
  const std::filesystem::path existing = Existing(path);
  if (existing.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(existing, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(space.available);
}

bool AppendDurably(const std::string& path, const std::string& bytes, std::string& error) {
#if defined(_WIN32)
  return WriteNew(PathOf(path).wstring(), FILE_APPEND_DATA, OPEN_ALWAYS, bytes, error);
#else
  return WriteFileAt(PathOf(path).string(), O_APPEND, bytes, error);
#endif
}

// The new content is flushed under the .new name before the rename, so the target's name does not
// lead to a half-written file. The temporary file sits in the target's own folder because a rename
// can't cross file systems.
bool ReplaceDurably(const std::string& path, const std::string& bytes, std::string& error) {
  const std::filesystem::path target = PathOf(path);
  std::filesystem::path temporary = target;
  temporary += ".new";
#if defined(_WIN32)
  if (!WriteNew(temporary.wstring(), GENERIC_WRITE, CREATE_ALWAYS, bytes, error)) return false;
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = SystemWords(GetLastError());
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
#else
  // O_TRUNC clears what an interrupted run may have left under the temporary name.
  if (!WriteFileAt(temporary.string(), O_TRUNC, bytes, error)) return false;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = SystemWords(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
#endif
}

}  // namespace vestra::platform
