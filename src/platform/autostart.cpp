/*
 * Stores and reads back a login entry as a small text file in the user's autostart folder. A
 * command passes through encode_exec before write_autostart_entry puts it in the file, and
 * read_autostart_entry finds the Exec line and hands its value to decode_exec. The functions share
 * no state; the folder must exist before a write, so create_autostart_folder comes first. Failures
 * come back as status values, false or an empty optional.
 */
#include "platform/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quorvelin::platform {

namespace {

// An entry is a few lines; anything much larger is not ours and is not read whole.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// An unset, empty or relative value counts as absent, so the caller falls through to its next
// choice.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Iterating as unsigned char matters: with a signed char, the UTF-8 bytes from 0x80 up would be
// negative and count as below 0x20.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Escapes of a string value: a backslash, and the characters a value cannot hold raw.
std::string escape_value(std::string_view text) {
  // encode_exec refuses control characters before calling this, so the backslash is the one
  // character left to escape.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Unknown escapes and a lone backslash at the end stay as written, so no text is lost from an
// entry written by hand.
std::string unescape_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

std::string escape_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::filesystem::path> autostart_folder() {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config / "autostart";
  if (auto home = absolute_env("HOME")) return *home / ".config" / "autostart";
  return std::nullopt;
}

// Quote escapes go in first, so that the value escape then doubles their backslashes; decode_exec
// undoes the layers in reverse. Program /opt/a$b with arguments --p 5% first becomes "/opt/a\$b"
// --p 5%, and ends as "/opt/a\\$b" --p 5%%. The arguments are appended without quoting, so the
// caller must pass them ready to use.
std::optional<std::string> encode_exec(std::string_view program, std::string_view arguments) {
  if (has_control_character(program) || has_control_character(arguments)) return std::nullopt;
  std::string command = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') command += '\\';
    command += c;
  }
  command += "\" ";
  command += arguments;
  return escape_value(escape_percent(command));
}

std::string decode_exec(std::string_view value) {
  std::string command = unescape_value(value);
  std::string data;
  bool quoted = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      data += '%';
      ++i;
    } else if (quoted && c == '\\' && i + 1 < command.size() &&
               std::string_view("\"`$\\").find(command[i + 1]) != std::string_view::npos) {
      data += command[++i];
    } else {
      // Escaped quotes were consumed by the branch above, so a quote seen here really opens or
      // closes a quoted part.
      if (c == '"') quoted = !quoted;
      data += c;
    }
  }
  return data;
}

EntryValue read_autostart_entry(const std::filesystem::path& folder, std::string_view name) {
  std::error_code error;
  auto folder_status = std::filesystem::status(folder, error);
  // Tested before the error code, which may also be set for a missing path; a missing folder must
  // not be reported as failed.
  if (folder_status.type() == std::filesystem::file_type::not_found)
    return {EntryRead::no_folder, {}};
  if (error || folder_status.type() != std::filesystem::file_type::directory) return {};

  auto path = folder / std::string(name);
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. The fstat below then examines
  // the opened file itself and turns away whatever is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {errno == ENOENT ? EntryRead::no_value : EntryRead::failed, {}};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxEntryBytes) {
    ::close(fd);
    return {};
  }
  // One byte more than the limit, so a file that grew after the fstat shows up as too long instead
  // of being cut silently.
  std::string text(kMaxEntryBytes + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    ssize_t got = ::read(fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return {};
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (length > kMaxEntryBytes) return {};
  text.resize(length);

  bool in_entry_group = false;
  bool hidden = false;
  std::optional<std::string> exec;
  std::size_t start = 0;
  // A last line without a newline is still parsed: end becomes text.size(), and start then moves
  // one past it, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry_group) continue;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    auto key = trim_blanks(line.substr(0, equals));
    auto value = trim_blanks(line.substr(equals + 1));
    // The first Exec in the group wins, while a later Hidden replaces an earlier one. Keys in
    // other groups never get this far.
    if (key == "Exec" && !exec) {
      exec = decode_exec(value);
    } else if (key == "Hidden") {
      hidden = value == "true";
    }
  }
  if (hidden) return {EntryRead::no_value, {}};
  if (!exec) return {EntryRead::other_type, {}};
  return {EntryRead::value, *exec};
}

bool create_autostart_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  return std::filesystem::is_directory(folder, error) && !error;
}

bool write_autostart_entry(const std::filesystem::path& folder, std::string_view name,
                           std::string_view exec_value) {
  std::string content = "[Desktop Entry]\nType=Application\nName=Quorvelin\nExec=";
  content += exec_value;
  content += "\n";

  // Written beside the entry and renamed over it, so a reader never sees half an entry.
  std::string temp = (folder / ("." + std::string(name) + ".XXXXXX")).string();
  // mkstemp fills in the XXXXXX inside temp itself, so the rename and unlink below use the real
  // name. It creates the file private to the user, hence the fchmod.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  std::size_t written = 0;
  while (ok && written < content.size()) {
    ssize_t put = ::write(fd, content.data() + written, content.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(put);
  }
  // The data is flushed before the rename gives it the final name. With ok on the right, fsync and
  // close still run after an earlier failure, so the descriptor is not leaked.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  auto path = folder / std::string(name);
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

EntryRemoval remove_autostart_entry(const std::filesystem::path& folder, std::string_view name) {
  auto path = folder / std::string(name);
  if (::unlink(path.c_str()) == 0) return EntryRemoval::removed;
  return errno == ENOENT ? EntryRemoval::missing : EntryRemoval::failed;
}

std::optional<std::string> executable_path() {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error and adds no terminator, so a completely filled
  // buffer is treated as cut; the longest path accepted is 4095 bytes.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix to the link once the running file has been unlinked, for example when
  // it was replaced on disk.
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    buffer.resize(buffer.size() - kDeleted.size());
  }
  return buffer;
}

}  // namespace quorvelin::platform
