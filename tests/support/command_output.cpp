/*
 * Collects a shell command's standard output through a pipe until it ends; a pipe that cannot be
 * opened gives empty text.
 */
#include "command_output.hpp"

#include <cstdio>

namespace quorvelin::testing {

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

}  // namespace quorvelin::testing
