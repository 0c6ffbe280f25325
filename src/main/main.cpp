#include <cstdio>
#include <cstdlib>

#include "main/run_app.hpp"
#include "platform/free_memory.hpp"
#include "quorvelin_pages.hpp"

int main(int argc, char** argv) {
  // Before any thread allocates: a large image must not leave the heaps large.
  quorvelin::platform::return_large_buffers_when_freed();
  const int code =
      quorvelin::run_app(argc, argv, quorvelin::pages::assets(), quorvelin::pages::script_hashes());
  // The program's threads are detached and still running: end without running static
  // destructors under them, as nothing of ours is torn down at exit.
  std::fflush(nullptr);
  std::_Exit(code);
}
