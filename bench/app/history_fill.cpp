// Writes a long generated history into a database for trying the program by hand:
//
//   history_fill DATABASE [ITEMS]
//
// then, for instance, XDG_DATA_HOME=<folder> with DATABASE at
// <folder>/com.quorvelin.desktop/quorvelin.db. Prints the time taken and the text written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "history_fixture.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATABASE [ITEMS]\n", argv[0]);
    return 2;
  }
  quorvelin::testing::HistoryShape shape;
  if (argc > 2) shape.items = std::atoi(argv[2]);
  std::filesystem::path path(argv[1]);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  auto opened = quorvelin::storage::Store::open(path.string());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto bytes = quorvelin::testing::fill_history(**opened, shape);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d items, %.1f MB of text, %.2f s\n", shape.items, double(bytes) / 1e6, seconds);
  return 0;
}
