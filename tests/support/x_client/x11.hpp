#pragma once

#include <xcb/xcb.h>

#include <string>

namespace test_client {

xcb_atom_t intern(xcb_connection_t* c, const std::string& name);

// One line on standard output, flushed at once: the test reads it through a pipe.
void say(const std::string& line);

// The whole contents of a file; ends the program (status 2) when it cannot be read.
std::string read_file(const std::string& path);

// The sub-commands; each gets the arguments after its name and gives the exit status.
int own_clipboard(int argc, char** argv);
int clipboard_manager(int argc, char** argv);
int target_window(int argc, char** argv);
int other_app(int argc, char** argv);

}  // namespace test_client
