#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorvelin {

// A failure the user may see: one finished Portuguese sentence.
struct Failure {
  std::string message;
};

// An internal failure described for developers, in English, that may quote the input (a
// JSON reader's "invalid type: ..."). It is never a sentence for the user by itself: the
// caller wraps it into one of its own texts, logs it or drops it. A distinct type, so the
// compiler keeps the two apart.
struct Diagnostic {
  std::string message;
};

inline Failure fail(std::string message) {
  return Failure{std::move(message)};
}
inline Diagnostic diagnose(std::string message) {
  return Diagnostic{std::move(message)};
}

// Either a value or the failure that says why there is none: by default the sentence for
// the user, with Diagnostic the description for developers (see Diagnosed).
template <class T, class Error = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <class Error>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  Result(Error failure) : failed_(true), message_(std::move(failure.message)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

// A value, or a developer's description of why there is none.
template <class T>
using Diagnosed = Result<T, Diagnostic>;

inline Result<void> success() {
  return {};
}

}  // namespace quorvelin
