#include "main/start_with_login.hpp"

#include <filesystem>
#include <system_error>

#include "platform/autostart.hpp"

namespace quorvelin {

namespace {

constexpr const char* kBackgroundArgument = "--background";
constexpr const char* kUninstallMark = "quorvelin-uninstall";

}  // namespace

Result<void> set_autostart(bool enable) {
  auto folder = platform::autostart_folder();
  if (!folder || !platform::create_autostart_folder(*folder)) {
    return fail("O sistema não permitiu alterar a inicialização automática.");
  }
  if (enable) {
    auto executable = platform::executable_path();
    if (!executable) return fail("Executável indisponível.");
    auto exec = platform::encode_exec(*executable, kBackgroundArgument);
    if (!exec) return fail("Executável indisponível.");
    if (!platform::write_autostart_entry(*folder, kAutostartEntry, *exec)) {
      return fail("Não foi possível ativar a inicialização automática.");
    }
    return success();
  }
  if (platform::remove_autostart_entry(*folder, kAutostartEntry) ==
      platform::EntryRemoval::failed) {
    return fail("Não foi possível desativar a inicialização automática.");
  }
  return success();
}

Result<bool> autostart_enabled() {
  constexpr const char* kQueryFailed = "Não foi possível consultar a inicialização da sessão.";
  auto folder = platform::autostart_folder();
  if (!folder) return fail(kQueryFailed);
  auto entry = platform::read_autostart_entry(*folder, kAutostartEntry);
  switch (entry.status) {
    case platform::EntryRead::no_folder:
    case platform::EntryRead::no_value:
      return false;
    case platform::EntryRead::other_type:
    case platform::EntryRead::failed:
      return fail(kQueryFailed);
    case platform::EntryRead::value:
      break;
  }
  auto executable = platform::executable_path();
  if (!executable) return fail("Executável indisponível.");
  return entry.data == "\"" + *executable + "\" " + kBackgroundArgument;
}

// Any doubt gives false: an unknown path, a failed file query, or a folder that bears the script's
// name.
bool is_installed_copy() {
  auto executable = platform::executable_path();
  if (!executable) return false;
  auto folder = std::filesystem::path(*executable).parent_path();
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(folder / kUninstallMark, error) && !error;
}

}  // namespace quorvelin
