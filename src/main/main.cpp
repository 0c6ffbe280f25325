#include "quorvelin_pages.hpp"
#include "main/run_app.hpp"

int main(int argc, char** argv) {
  return quorvelin::run_app(argc, argv, quorvelin::pages::assets(),
                            quorvelin::pages::script_hashes());
}
