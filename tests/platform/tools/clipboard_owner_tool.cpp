// Owns the CLIPBOARD selection with the given targets, for tests that need an owner that
// xclip cannot play: several targets at once, an owner that never answers, or a clipboard
// manager that saves what the owner offers.
//
//   clipboard_owner_tool [--hang] [--incr BYTES] TARGET=FILE...
//                                   own the clipboard with these targets
//   clipboard_owner_tool --manager  act as a clipboard manager
//
// Prints "ready" once the selection is owned (for --manager: CLIPBOARD_MANAGER), then
// serves until it loses the selection. --hang answers no request. With --incr, data
// longer than BYTES goes out in pieces of BYTES (INCR), and each piece sent is printed as
// "piece", the closing empty one as "done". The manager prints "saved" after a
// SAVE_TARGETS request, then owns CLIPBOARD with what it saved.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/xcb_round_trip.hpp"

namespace {

// Connection and window are set up once in main, before any helper uses them.
xcb_connection_t* c = nullptr;
xcb_window_t window = 0;
std::size_t piece_size = 0;  // 0: never incremental
xcb_atom_t incr_atom = XCB_ATOM_NONE;

// A transfer in pieces. The data pointer refers to a string in the map given to serve, so that
// entry must stay until the transfer ends; sent counts the bytes already written.
struct Outgoing {
  xcb_atom_t type;
  const std::string* data;
  std::size_t sent = 0;
};
// Keyed by the requestor's window and the property, the same pair that a PropertyNotify event
// carries, so advance can find the transfer it belongs to.
std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing;

// Flushed at once, because stdout into a pipe is buffered in blocks and a waiting test would not
// see the line.
void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The 0 asks the server to create the atom if it does not exist yet. A failed reply gives None.
xcb_atom_t intern(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tells the requestor that its answer is ready, so the property must be written before this call;
// None as the property means a refusal. X events are sent as 32 bytes and this struct is shorter,
// hence the zeroed buffer. With an empty event mask the event goes to the client that created the
// window.
void notify(const xcb_selection_request_event_t* request, xcb_atom_t property) {
  xcb_selection_notify_event_t event{};
  event.response_type = XCB_SELECTION_NOTIFY;
  event.time = request->time;
  event.requestor = request->requestor;
  event.selection = request->selection;
  event.target = request->target;
  event.property = property;
  char buffer[32] = {};
  std::memcpy(buffer, &event, sizeof event);
  xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
  xcb_flush(c);
}

// Setting the owner has no reply of its own, so the owner is read back to learn whether it worked.
bool own(xcb_atom_t selection) {
  xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  bool ok = reply && reply->owner == window;
  std::free(reply);
  return ok;
}

// Serves one request from the map of target to data; false when it asked for nothing we
// hold.
void serve(const xcb_selection_request_event_t* request,
           const std::map<xcb_atom_t, std::string>& data, xcb_atom_t targets_atom) {
  // Older clients may leave the property out; the target's name then serves as the property.
  xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
  if (request->target == targets_atom) {
    std::vector<xcb_atom_t> list = {targets_atom};
    for (const auto& entry : data) list.push_back(entry.first);
    // The length counts 32-bit atoms here, not bytes.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    notify(request, property);
    return;
  }
  auto found = data.find(request->target);
  if (found == data.end()) {
    notify(request, XCB_ATOM_NONE);
    return;
  }
  // Data of exactly piece_size bytes still goes out whole.
  if (piece_size > 0 && found->second.size() > piece_size) {
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Property events on the requestor's window must be selected before the property is written,
    // or its deletion, the signal for the next piece, could be missed.
    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, mask);
    const auto size = static_cast<std::uint32_t>(found->second.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr_atom, 32, 1,
                        &size);
    outgoing[{request->requestor, property}] = Outgoing{request->target, &found->second};
    notify(request, property);
    return;
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                      static_cast<std::uint32_t>(found->second.size()), found->second.data());
  notify(request, property);
}

void advance(const xcb_property_notify_event_t* event) {
  // Each write to the property also raises an event, with another state. Only the requestor's
  // deletion asks for more; reacting to our own writes would overwrite pieces nobody has read.
  if (event->state != XCB_PROPERTY_DELETE) return;
  auto found = outgoing.find({event->window, event->atom});
  if (found == outgoing.end()) return;
  Outgoing& transfer = found->second;
  // With pieces of 10, data of 25 bytes goes out as 10, 10, 5 and then 0; the empty piece tells
  // the requestor that the data is complete.
  const std::size_t piece = std::min(piece_size, transfer.data->size() - transfer.sent);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, event->window, event->atom, transfer.type, 8,
                      static_cast<std::uint32_t>(piece), transfer.data->data() + transfer.sent);
  xcb_flush(c);
  transfer.sent += piece;
  if (piece == 0) {
    // transfer refers into this entry and must not be used after the erase.
    outgoing.erase(found);
    say("done");
  } else {
    say("piece");
  }
}

// Converts CLIPBOARD to a target on our window and reads the (small) answer.
bool fetch(xcb_atom_t clipboard, xcb_atom_t target, xcb_atom_t property, std::string& out,
           xcb_atom_t* type = nullptr) {
  xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
  xcb_flush(c);
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (event == nullptr) return false;
    // The mask drops the bit that marks events sent by another client, as a SelectionNotify is.
    // Other events that arrive during the wait are discarded.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
      std::free(event);
      continue;
    }
    auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
    xcb_atom_t got = answer->property;
    std::free(event);
    if (got == XCB_ATOM_NONE) return false;
    // The 1 deletes the property once it is read, leaving it free for the next fetch. The length
    // is in units of 4 bytes, so 1 << 24 allows 64 MiB.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
        nullptr);
    if (reply == nullptr) return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    out.assign(value, value + xcb_get_property_value_length(reply));
    if (type) *type = reply->type;
    std::free(reply);
    return true;
  }
}

// Waits for SAVE_TARGETS, asks the current owner for its target list and then for each target in
// turn, and takes the clipboard over with the result. Each save starts from an empty map, so
// nothing of an earlier one remains.
int run_manager() {
  xcb_atom_t manager = intern("CLIPBOARD_MANAGER");
  xcb_atom_t clipboard = intern("CLIPBOARD");
  xcb_atom_t save_targets = intern("SAVE_TARGETS");
  xcb_atom_t targets_atom = intern("TARGETS");
  xcb_atom_t property = intern("TOOL_FETCH");
  if (!own(manager)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::map<xcb_atom_t, std::string> saved;
  bool owning_clipboard = false;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (request->selection == manager && request->target == save_targets) {
        xcb_selection_request_event_t copy = *request;
        std::string list;
        saved.clear();
        if (fetch(clipboard, targets_atom, property, list)) {
          const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.data());
          // Each atom takes 4 bytes: a list of 12 bytes names 3 targets.
          for (std::size_t i = 0; i < list.size() / 4; ++i) {
            std::string value;
            xcb_atom_t type = XCB_ATOM_NONE;
            // serve builds the TARGETS answer itself from the map.
            if (atoms[i] == targets_atom) continue;
            // An answer of type INCR holds only a size and not the data, so it is not kept.
            if (fetch(clipboard, atoms[i], property, value, &type) && type != intern("INCR")) {
              saved[atoms[i]] = value;
            }
          }
        }
        // Sent after the fetches, because the requestor may give up its data once it hears that
        // the save is done. None reports that nothing was saved.
        notify(&copy, saved.empty() ? xcb_atom_t{XCB_ATOM_NONE} : copy.property);
        // With nothing saved the clipboard stays with its present owner.
        owning_clipboard = !saved.empty() && own(clipboard);
        std::printf("saved\n");
        std::fflush(stdout);
      } else if (request->selection == clipboard && owning_clipboard) {
        serve(request, saved, targets_atom);
      } else {
        // An explicit refusal keeps the requestor from waiting for an answer.
        notify(request, XCB_ATOM_NONE);
      }
    }
    std::free(event);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for.
  if (xcb_connection_has_error(c)) return 1;
  xcb_prefetch_maximum_request_length(c);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  window = xcb_generate_id(c);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  // The window is never mapped; it exists to own selections and to receive the properties that
  // fetch asks for.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);

  bool hang = false;
  std::map<xcb_atom_t, std::string> data;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Takes effect at once, and the arguments after it are not read.
    if (argument == "--manager") return run_manager();
    if (argument == "--hang") {
      hang = true;
      continue;
    }
    // Without a number behind it, --incr falls through to the check for an equals sign and ends
    // with status 2.
    if (argument == "--incr" && i + 1 < argc) {
      piece_size = std::strtoul(argv[++i], nullptr, 10);
      continue;
    }
    auto equals = argument.find('=');
    if (equals == std::string::npos) return 2;
    // Split at the first equals sign, so the file name may contain others. A target given twice
    // keeps the last file.
    data[intern(argument.substr(0, equals))] = read_file(argument.c_str() + equals + 1);
  }

  xcb_atom_t clipboard = intern("CLIPBOARD");
  xcb_atom_t targets_atom = intern("TARGETS");
  incr_atom = intern("INCR");
  // The files are read by now, so a request can be answered as soon as the selection is owned.
  if (!own(clipboard)) return 1;
  say("ready");
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) {
      std::free(event);
      // The answer to a request served just before must still reach its requestor.
      quorvelin::platform::disconnect_after_round_trip(c);
      return 0;
    }
    // With --hang the request is taken from the queue and dropped, while the loop still notices
    // the loss of the selection.
    if (type == XCB_SELECTION_REQUEST && !hang) {
      serve(reinterpret_cast<xcb_selection_request_event_t*>(event), data, targets_atom);
    }
    if (type == XCB_PROPERTY_NOTIFY) {
      advance(reinterpret_cast<xcb_property_notify_event_t*>(event));
    }
    std::free(event);
  }
  // Reached when xcb_wait_for_event gives null, which means the connection has broken.
  return 0;
}
