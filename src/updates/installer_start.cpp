/*
 * Puts an installer's bytes on disk as a private executable and launches it as a detached process.
 * write_private_installer comes first and returns the path that start_installer takes. Neither
 * checks what the bytes are, so that has to happen before the call. Every failure gives the same
 * message, and a file that could not be completely written is removed again.
 */
#include "updates/installer_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace quorvelin::updates {
namespace {

constexpr const char* kCannotStart = "Não foi possível iniciar o instalador.";

// A single write may take only part of the bytes, so the span shrinks by what was written until it
// is empty. An interrupted call is repeated.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> write_private_installer(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path base =
      root.empty() ? std::filesystem::temp_directory_path(error) : root;
  if (error || base.empty()) return fail(kCannotStart);
  // mkdtemp replaces the X characters in place, so the string must be writable and names the real
  // folder only after the call.
  std::string folder_template = (base / "quorvelin-update-XXXXXX").string();
  if (!::mkdtemp(folder_template.data())) return fail(kCannotStart);
  const std::filesystem::path installer =
      std::filesystem::path(folder_template) / "quorvelin-installer";
  const int fd =
      ::open(installer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(kCannotStart);
  // fsync runs only after a full write, but close runs in either case. The descriptor must be
  // closed before the start: Linux refuses to execute a file that is open for writing.
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // The file goes first, as rmdir removes only empty folders.
  if (!written || !closed) {
    ::unlink(installer.c_str());
    ::rmdir(folder_template.c_str());
    return fail(kCannotStart);
  }
  return installer;
}

Result<int> start_installer(const std::filesystem::path& installer,
                            const std::vector<std::string>& arguments) {
  std::vector<std::string> texts;
  texts.push_back(installer.string());
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once texts is complete; a later push_back could move the strings and
  // leave them dangling.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return fail(kCannotStart);
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(kCannotStart);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The flags make the other attributes take effect. Blocked and ignored signals would otherwise
  // pass on to the child, so the mask is emptied and every signal set to its default. Closing
  // starts at 3, so standard output and error stay shared.
  bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0;
  pid_t child = -1;
  if (ready) {
    // posix_spawn returns an error number rather than setting errno. The child is not waited for
    // here.
    ready =
        posix_spawn(&child, installer.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!ready) return fail(kCannotStart);
  return static_cast<int>(child);
}

}  // namespace quorvelin::updates
