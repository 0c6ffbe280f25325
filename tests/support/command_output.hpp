#pragma once

#include <string>

namespace quorvelin::testing {

// Runs a shell command line and gives its standard output, whatever its exit status.
std::string command_output(const std::string& command);

}  // namespace quorvelin::testing
