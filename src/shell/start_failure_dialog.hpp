#pragma once

#include <string>

namespace quorvelin::shell {

// Tells the user on screen why the program did not start: a small message dialog with the
// failure's text, titled "Quorvelin: " and that text as the standard error line has it.
// Returns once the user has closed it. Without a display (GTK not initialised on one) it
// returns at once: standard error is then the only report.
void show_start_failure(const std::string& reason);

}  // namespace quorvelin::shell
