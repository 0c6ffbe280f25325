#pragma once

#include <string>

namespace quorvelin::testing {

// What the X tools say of a window, for tests that check it as another client sees it.
// xprop's lines for one property (in the C locale, errors included).
std::string xprop(unsigned long xid, const std::string& property);
// xwininfo's report, errors included.
std::string xwininfo(unsigned long xid);
// One number of that report ("Absolute upper-left X"); -100000 when it has none.
int xwininfo_field(unsigned long xid, const std::string& field);
// Whether the window is mapped and viewable.
bool mapped(unsigned long xid);

}  // namespace quorvelin::testing
