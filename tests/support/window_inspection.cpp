/*
 * Asks xprop and xwininfo about a window by id on each call, and finds numbers and map state by
 * searching xwininfo's text.
 */
#include "window_inspection.hpp"

#include "command_output.hpp"

namespace quorvelin::testing {

std::string xprop(unsigned long xid, const std::string& property) {
  return command_output("LC_ALL=C.UTF-8 xprop -id " + std::to_string(xid) + " " + property +
                        " 2>&1");
}

std::string xwininfo(unsigned long xid) {
  return command_output("xwininfo -id " + std::to_string(xid) + " 2>&1");
}

int xwininfo_field(unsigned long xid, const std::string& field) {
  auto text = xwininfo(xid);
  auto at = text.find(field + ":");
  if (at == std::string::npos) return -100000;
  // stoi skips the spaces after the colon and stops at the first non-digit: "Width: 400" gives
  // 400.
  return std::stoi(text.substr(at + field.size() + 1));
}

bool mapped(unsigned long xid) {
  // A window mapped inside an unmapped parent reports IsUnviewable, so it counts as false.
  return xwininfo(xid).find("IsViewable") != std::string::npos;
}

}  // namespace quorvelin::testing
