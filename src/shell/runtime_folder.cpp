#include "shell/runtime_folder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quorvelin::shell {
namespace {

constexpr const char* kFolderUnavailable = "Não foi possível criar a pasta temporária.";

// "quorvelin" in $XDG_RUNTIME_DIR (the user's own by the XDG rules) when that is an absolute
// folder, else a name of this user's in the temporary folder that every user shares.
std::filesystem::path program_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    std::error_code error;
    if (std::filesystem::is_directory(runtime, error)) {
      return std::filesystem::path(runtime) / "quorvelin";
    }
  }
  return std::filesystem::path(g_get_tmp_dir()) / ("quorvelin-" + std::to_string(::geteuid()));
}

// The descriptor of the folder when it is a real folder of this user closed to everyone
// else; -1 otherwise. Opened without following a link, so what was checked is what is used.
int open_private_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool replace_file(int folder, const std::string& name, std::string_view bytes) {
  const std::string part = "." + name + "." + std::to_string(::getpid());
  const int fd =
      ::openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  written = ::close(fd) == 0 && written;
  if (!written || ::renameat(folder, part.c_str(), folder, name.c_str()) != 0) {
    ::unlinkat(folder, part.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace

Result<RuntimeFile> write_runtime_file(const std::string& name, std::string_view bytes) {
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') {
    return fail(kFolderUnavailable);
  }
  const auto folder = program_folder();
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    if (const int fd = open_private_folder(folder); fd >= 0) {
      const bool written = replace_file(fd, name, bytes);
      ::close(fd);
      if (!written) return fail(kFolderUnavailable);
      return RuntimeFile{folder / name, {}};
    }
  }
  // Someone else's folder, a link or a folder open to others holds the name: a folder of
  // this run's own instead (mkdtemp makes it 0700 under a new name).
  std::string pattern = (folder.parent_path() / "quorvelin-run-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail(kFolderUnavailable);
  const std::filesystem::path run_folder = pattern;
  const int fd = open_private_folder(run_folder);
  const bool written = fd >= 0 && replace_file(fd, name, bytes);
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove_all(run_folder, ignored);
    return fail(kFolderUnavailable);
  }
  return RuntimeFile{run_folder / name, run_folder};
}

}  // namespace quorvelin::shell
