#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelin::platform {

// Start at login through an XDG autostart entry: the folder plays the part of a registry
// key and one entry file that of a value, whose data text is the entry's Exec= command.

// $XDG_CONFIG_HOME/autostart (only an absolute XDG_CONFIG_HOME counts), else
// $HOME/.config/autostart; none when neither can be had.
std::optional<std::filesystem::path> autostart_folder();

enum class EntryRead {
  no_folder,   // the folder does not exist
  no_value,    // no entry, or an entry that is hidden (Hidden=true)
  value,       // the Exec= command, decoded
  other_type,  // an entry without an Exec= line
  failed,      // the folder or the entry could not be read
};

struct EntryValue {
  EntryRead status = EntryRead::failed;
  std::string data;  // filled for value
};

EntryValue read_autostart_entry(const std::filesystem::path& folder, std::string_view name);

// Creates the folder with its missing parents.
bool create_autostart_folder(const std::filesystem::path& folder);

// Writes the entry (replacing any earlier one) with the Exec= value, as encode_exec gives
// it; false when the file cannot be written.
bool write_autostart_entry(const std::filesystem::path& folder, std::string_view name,
                           std::string_view exec_value);

enum class EntryRemoval { removed, missing, failed };
EntryRemoval remove_autostart_entry(const std::filesystem::path& folder, std::string_view name);

// The Exec= value that runs the program (quoted) with plain arguments after it, escaped by
// the Desktop Entry rules: inside the quotes \" \` \$ \\, every % as %%, then the string
// escapes of a value. None when either holds a control character, which an entry cannot
// carry.
std::optional<std::string> encode_exec(std::string_view program, std::string_view arguments);
// The data text of an Exec= value: the command as written, quotes kept, escapes undone.
// For encode_exec's output that is a double quote, the program, a double quote, a blank
// and the arguments.
std::string decode_exec(std::string_view value);

// The full path of the running executable; none when it cannot be had.
std::optional<std::string> executable_path();

}  // namespace quorvelin::platform
