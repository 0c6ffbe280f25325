// Another X client for the tests, one sub-command per part it plays:
//
//   test_x_client own-clipboard [--hang] [--delay MS] [--data-delay MS] [--incr BYTES] ...
//       owns CLIPBOARD with these targets until it loses it (see own_clipboard.cpp)
//   test_x_client clipboard-manager
//       a clipboard manager that saves what the owner offers (see clipboard_manager.cpp)
//   test_x_client window --output FILE [--title-file PATH] [--title-hex HEX] ...
//       a paste target that records key presses and pastes (see target_window.cpp)
//   test_x_client app [--title TITLE]
//       a titled, active application that owns the clipboard on request (see other_app.cpp)
//
// Its name must not hold "quorvelin": capture ignores such programs as the program's own.
#include <cstdio>
#include <cstring>

#include "x11.hpp"

int main(int argc, char** argv) {
  struct Command {
    const char* name;
    int (*run)(int, char**);
  };
  const Command commands[] = {{"own-clipboard", test_client::own_clipboard},
                              {"clipboard-manager", test_client::clipboard_manager},
                              {"window", test_client::target_window},
                              {"app", test_client::other_app}};
  if (argc >= 2) {
    for (const auto& command : commands) {
      if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    }
  }
  std::fprintf(stderr, "usage: %s own-clipboard|clipboard-manager|window|app ...\n", argv[0]);
  return 2;
}
