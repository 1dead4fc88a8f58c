#include "platform/FileSystem.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include "platform/Win32Api.h"
#elif defined(__linux__)
#include <sys/vfs.h>
#endif

namespace vestra::platform {

namespace {

// The path itself, or the nearest folder above it that exists.
std::filesystem::path Existing(const std::string& text) {
  std::error_code error;
  const std::u8string utf8(text.begin(), text.end());
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(utf8), error);
  if (error) return {};
  while (!path.empty() && !std::filesystem::exists(path, error)) {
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
  const auto magic = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
  for (const Kind& kind : kNetwork)
    if (kind.Magic == magic) return kind.Name;
  return {};
#else
  return {};
#endif
}

}  // namespace vestra::platform
