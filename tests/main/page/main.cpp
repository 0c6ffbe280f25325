// The program with the probe page in place of the built pages, for the end-to-end tests.
#include "main/run_app.hpp"
#include "quorvelin_test_pages.hpp"

int main(int argc, char** argv) {
  return quorvelin::run_app(argc, argv, quorvelin::test_pages::assets(),
                            quorvelin::test_pages::script_hashes());
}
