#pragma once

#include <string_view>

// Diagnostics for the people who run or debug the program: one line on standard error,
// "quorvelin[<module>]: <message>". The program keeps no log file of its own. Messages are
// fixed texts of the code, never user data (clipboard text, titles, paths, settings).
namespace quorvelin::log {

void warn(std::string_view module, std::string_view message) noexcept;
// The same followed by ": " and why, which is a fixed text too (SQLite's text for a result
// code, a system error's text, a type's name).
void warn(std::string_view module, std::string_view message, std::string_view reason) noexcept;

// For a catch (...) block: the message followed by the type of the exception in flight
// ("std::runtime_error", "unknown"), never its what(), which may quote user data.
void warn_exception(std::string_view module, std::string_view message) noexcept;

}  // namespace quorvelin::log
