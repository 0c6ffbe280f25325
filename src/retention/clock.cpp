/*
 * Wires unix_now and the standard steady clock into one Clock value.
 */
#include "retention/clock.hpp"

#include "support/clock.hpp"

namespace quorvelin::retention {

Clock system_clock() {
  return Clock{[] { return unix_now(); }, [] { return std::chrono::steady_clock::now(); }};
}

}  // namespace quorvelin::retention
