#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rgba_image.hpp"
#include "test_client.hpp"

namespace quorvelin::clipboard_test {

struct Output {
  int status = -1;
  std::string out;
};

// Runs a program to its end with input on its standard input; its output is collected.
Output run_program(const std::vector<std::string>& argv, std::string_view input = {});

// The current CLIPBOARD owner, asked over a connection of the test's own.
xcb_window_t clipboard_owner();
// Waits (a few seconds at most) until the owner is neither previous nor None.
bool wait_for_new_owner(xcb_window_t previous);

// xclip -i from another process: it stays behind serving the data as target.
void xclip_copy(std::string_view data, const std::string& target = "UTF8_STRING");
// xclip -o from another process; status 0 when it got the target.
Output xclip_paste(const std::string& target);

// A file in a private temporary folder holding data.
std::string temp_file(std::string_view data);

// The tests' other X client, which owns the clipboard in the ways xclip cannot.
using testing::TestClient;

// A width x height image whose pixels differ from each other, alpha included.
platform::RgbaImage pattern_image(std::uint32_t width, std::uint32_t height);
// Pseudo-random pixels, which do not compress.
platform::RgbaImage noise_image(std::uint32_t width, std::uint32_t height);

std::string as_string(const std::vector<std::uint8_t>& bytes);

}  // namespace quorvelin::clipboard_test
