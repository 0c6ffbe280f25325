#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace quorvelin::platform {

std::string executable_name(pid_t pid) {
  if (pid <= 0) return {};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::array<char, 4096> buffer;
  ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  std::string_view path(buffer.data(), static_cast<std::size_t>(length));
  // The kernel marks an executable whose file was replaced or removed (an update).
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // "name.ext" loses ".ext"; a leading dot alone (".hidden") is not an extension.
  if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) {
    path = path.substr(0, dot);
  }
  return std::string(path);
}

}  // namespace quorvelin::platform
