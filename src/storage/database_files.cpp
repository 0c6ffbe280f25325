// The size on disk of the database and its companions.
#include <sys/stat.h>

#include "storage/store.hpp"
#include "support/saturating_add.hpp"

namespace quorvelin::storage {
namespace {

std::uint64_t file_size(const std::string& path) {
  struct stat info;
  // st_size is signed, so a negative value is turned away before the cast, which would make it a
  // huge unsigned number.
  if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::uint64_t database_file_bytes(const std::string& database_file) {
  // Without this check an empty name would still look up "-wal" and "-shm" in the working
  // directory.
  if (database_file.empty()) return 0;
  std::uint64_t total = file_size(database_file);
  total = saturating_add(total, file_size(database_file + "-wal"));
  total = saturating_add(total, file_size(database_file + "-shm"));
  return total;
}

}  // namespace quorvelin::storage
