/*
 * Tries to open each render node under /dev/dri for reading and writing, and succeeds at the first
 * that opens; a missing folder simply counts as none.
 */
#include "shell/hardware_rendering.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvelin::shell {

bool hardware_rendering_available() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace quorvelin::shell
