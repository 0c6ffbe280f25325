// window --output FILE [options]
// A paste target for tests: one top-level window that records, one line each, in the file
// given by --output:
//   READY <window id>       once mapped
//   KEY <keysym hex>        every key press
//   PASTE <hex of UTF-8>    the CLIPBOARD text fetched on each Ctrl+V (PASTE_NONE without)
// Options: --title-hex HEX or --title-file PATH (_NET_WM_NAME, UTF8_STRING), --wm-name-hex HEX
// (WM_NAME, STRING),
// --pid N (_NET_WM_PID; 0 leaves it out; default this process), --machine HOST
// (WM_CLIENT_MACHINE; default this host; "-" leaves it out).
#include <unistd.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "x11.hpp"

namespace test_client {
namespace {

// Shared by all record calls, so target_window must set it before the first one.
FILE* output = nullptr;

// Flushes each line, so that a test watching the file sees it while the window is still open.
void record(const std::string& line) {
  std::fputs((line + "\n").c_str(), output);
  std::fflush(output);
}

// Takes two digits at a time: "4a6f" gives the bytes 0x4a and 0x6f. An odd last digit is dropped,
// and std::stoi throws on a pair that does not start with a hex digit.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(const char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    // A plain char may be negative and would then give a negative index. As unsigned, 0xc3 gives
    // digits 12 and 3, "c3".
    auto byte = static_cast<unsigned char>(data[i]);
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  return hex;
}

// count is in units of format: bytes for 8, 32-bit values for 32.
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                  int format, const void* data, std::size_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

}  // namespace

// Sets up the window completely, then serves events until the connection ends. Gives 2 when the
// output cannot be opened, 3 without an X server and 0 after the loop.
int target_window(int argc, char** argv) {
  std::string title, wm_name, output_path;
  bool has_title = false, has_wm_name = false;
  long pid = getpid();
  char host[HOST_NAME_MAX + 1] = {};
  // The array is zeroed and one byte longer than the length passed, so the name ends in a null
  // even when it is cut.
  gethostname(host, HOST_NAME_MAX);
  std::string machine = host;
  // Options go in pairs with their values; unknown pairs and a last option without a value are
  // skipped.
  for (int i = 0; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--title-hex") {
      title = from_hex(value);
      // Kept apart from the text, so that an empty title is still written as an empty property.
      has_title = true;
    } else if (option == "--title-file") {
      std::ifstream in(value, std::ios::binary);
      title.assign(std::istreambuf_iterator<char>(in), {});
      has_title = true;
    } else if (option == "--wm-name-hex") {
      wm_name = from_hex(value);
      has_wm_name = true;
    } else if (option == "--pid") {
      pid = std::stol(value);
    } else if (option == "--machine") {
      machine = value;
    } else if (option == "--output") {
      output_path = value;
    }
  }
  // Appends, so lines already in the file stay.
  output = output_path.empty() ? stdout : std::fopen(output_path.c_str(), "a");
  if (!output) return 2;

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) return 3;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The iterator starts at screen 0; for display ":0.1" it moves on once.
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;

  xcb_window_t window = xcb_generate_id(c);
  // X reads the values in ascending order of their mask bits, so the back pixel must come before
  // the event mask. The structure events bring the MapNotify that READY waits for.
  std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS |
                                                     XCB_EVENT_MASK_FOCUS_CHANGE |
                                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

  xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  if (has_title)
    set_property(c, window, intern(c, "_NET_WM_NAME"), utf8, 8, title.data(), title.size());
  if (has_wm_name) {
    set_property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, wm_name.data(), wm_name.size());
  }
  if (pid != 0) {
    auto value = static_cast<std::uint32_t>(pid);
    set_property(c, window, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &value, 1);
  }
  if (machine != "-") {
    set_property(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, machine.data(),
                 machine.size());
  }
  // WM_HINTS: input true, normal state, so the window manager gives it the focus.
  std::uint32_t hints[9] = {1 | 2, 1, 1, 0, 0, 0, 0, 0, 0};
  set_property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
  const char wm_class[] = "test-window\0QuorvelinTestWindow";
  // WM_CLASS is two null-terminated strings; sizeof counts both nulls, where strlen would stop
  // after the first string.
  set_property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class, sizeof wm_class);

  // Keycode to its unshifted keysym.
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Fetched once and kept for the whole loop, because keysym_of reads it on every key press.
  auto* mapping = xcb_get_keyboard_mapping_reply(
      c,
      xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
      nullptr);
  // Each keycode has keysyms_per_keycode entries in a row, the first one unshifted. With a lowest
  // keycode of 8 and 7 entries each, keycode 10 reads index 14. Without a mapping, or out of
  // range, it gives 0.
  auto keysym_of = [&](xcb_keycode_t code) -> std::uint32_t {
    if (!mapping || code < setup->min_keycode || code > setup->max_keycode) return 0;
    return xcb_get_keyboard_mapping_keysyms(
        mapping)[(code - setup->min_keycode) * mapping->keysyms_per_keycode];
  };

  xcb_atom_t clipboard = intern(c, "CLIPBOARD");
  xcb_atom_t paste_property = intern(c, "QUORVELIN_TEST_PASTE");
  // Mapped only after the properties are set, so the window manager finds them when it first
  // handles the window.
  xcb_map_window(c, window);
  xcb_flush(c);

  bool ready = false;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        // A window can be mapped again later; READY is still written once.
        if (!ready) {
          ready = true;
          record("READY " + std::to_string(window));
        }
        break;
      case XCB_KEY_PRESS: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        std::uint32_t keysym = keysym_of(key->detail);
        char line[32];
        std::snprintf(line, sizeof line, "KEY %x", keysym);
        record(line);
        // Tests only the Control bit, so Ctrl+Shift+V pastes too.
        if ((keysym == 'v' || keysym == 'V') && (key->state & XCB_MOD_MASK_CONTROL)) {
          // Only asks for the text; the answer comes later as a SelectionNotify. The time of the
          // key press tells the owner which moment the request belongs to.
          xcb_convert_selection(c, window, clipboard, utf8, paste_property, key->time);
          xcb_flush(c);
        }
        break;
      }
      case XCB_SELECTION_NOTIFY: {
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        // No property means the request was refused or nobody owns the clipboard.
        if (notify->property == XCB_ATOM_NONE) {
          record("PASTE_NONE");
          break;
        }
        // Reads up to 4 MiB, as the length 1 << 20 counts 32-bit units. The 1 deletes the property
        // once it has been read to its end.
        auto* reply = xcb_get_property_reply(
            c,
            xcb_get_property(c, 1, window, paste_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr);
        // An incremental answer has the type INCR, not UTF8_STRING, and so is recorded as
        // PASTE_NONE.
        if (reply && reply->type == utf8) {
          record("PASTE " + to_hex(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply)));
        } else {
          record("PASTE_NONE");
        }
        std::free(reply);
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  return 0;
}

}  // namespace test_client
