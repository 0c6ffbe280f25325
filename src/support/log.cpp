#include "support/log.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace quorvelin::log {
namespace {

// Appends to a fixed buffer and writes it with one call, so lines of two threads never
// interleave and a warning needs no memory (it may come from a catch of bad_alloc).
class Line {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (size_ == sizeof buffer_ - 1) return;
      buffer_[size_++] = c == '\n' ? ' ' : c;
    }
  }
  void write_out() {
    buffer_[size_++] = '\n';
    for (std::size_t done = 0; done < size_;) {
      ssize_t wrote = ::write(STDERR_FILENO, buffer_ + done, size_ - done);
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }

 private:
  char buffer_[512];
  std::size_t size_ = 0;
};

void start(Line& line, std::string_view module, std::string_view message) {
  line.add("quorvelin[");
  line.add(module);
  line.add("]: ");
  line.add(message);
}

}  // namespace

void warn(std::string_view module, std::string_view message) noexcept {
  Line line;
  start(line, module, message);
  line.write_out();
}

void warn(std::string_view module, std::string_view message, std::string_view reason) noexcept {
  Line line;
  start(line, module, message);
  line.add(": ");
  line.add(reason);
  line.write_out();
}

void warn_exception(std::string_view module, std::string_view message) noexcept {
  Line line;
  start(line, module, message);
  line.add(" (");
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    line.add("unknown");
  } else {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    line.add(status == 0 && readable != nullptr ? readable : type->name());
    std::free(readable);
  }
  line.add(")");
  line.write_out();
}

}  // namespace quorvelin::log
