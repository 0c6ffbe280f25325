#include "main/run_app.hpp"
#include "quorvelin_pages.hpp"

int main(int argc, char** argv) {
  return quorvelin::run_app(argc, argv, quorvelin::pages::assets(),
                            quorvelin::pages::script_hashes());
}
