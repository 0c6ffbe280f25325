#pragma once

#include <filesystem>

namespace quorvelin::shell {

// The single-instance rule's second guard, beside the session bus: an exclusive lock (flock)
// on a file in the data folder, held until the object ends. A launch that got a session bus
// of its own (no bus address in its environment, another login's bus) is not seen there as
// a second launch, but it cannot take this lock while the first instance runs.
class InstanceLock {
 public:
  enum class State {
    held,            // this process holds it
    held_elsewhere,  // another process holds it now
    unavailable,     // the file cannot be made or locked here (read-only folder, full disk)
  };

  // Creates the file when missing (private to the user) and tries the lock without waiting.
  explicit InstanceLock(const std::filesystem::path& file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::unavailable;
};

}  // namespace quorvelin::shell
