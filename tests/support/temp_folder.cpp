/*
 * Makes a uniquely named folder on construction and deletes the whole tree on destruction.
 */
#include "temp_folder.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace quorvelin::testing {

TempFolder::TempFolder(const std::filesystem::path& parent) {
  std::string pattern = (parent / "quorvelin-test-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, so path_ must be taken afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorvelin::testing
