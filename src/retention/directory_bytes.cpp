// Sizes of files on disk for the storage report.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "retention/cleanup_plan.hpp"
#include "retention/storage_report.hpp"

namespace quorvelin::retention {
namespace {

// Sums the folder open as `fd` (taken over and closed). Entries are looked at relative to
// the open folder and subfolders opened with O_NOFOLLOW, so a link swapped in for a folder
// while we walk is not entered either.
std::optional<std::uint64_t> walk(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  std::uint64_t total = 0;
  std::optional<std::uint64_t> result;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno == 0) result = total;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the listing: nothing left to count
      break;
    }
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child =
          ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // gone, or now a link
        break;
      }
      auto sub = walk(child);
      if (!sub) break;
      total = saturating_add(total, *sub);
      continue;
    }
    if (info.st_size > 0) total = saturating_add(total, static_cast<std::uint64_t>(info.st_size));
  }
  ::closedir(dir);
  return result;
}

}  // namespace

std::optional<std::uint64_t> directory_bytes(const std::filesystem::path& folder) {
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) return 0;
  if (S_ISLNK(info.st_mode)) return 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return walk(fd);
}

}  // namespace quorvelin::retention
