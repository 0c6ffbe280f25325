#include <cstdio>
#include <cstdlib>

#include "main/run_app.hpp"
#include "quorvelin_pages.hpp"

int main(int argc, char** argv) {
  const int code =
      quorvelin::run_app(argc, argv, quorvelin::pages::assets(), quorvelin::pages::script_hashes());
  // The program's threads are detached and still running: end without running static
  // destructors under them, as nothing of ours is torn down at exit.
  std::fflush(nullptr);
  std::_Exit(code);
}
