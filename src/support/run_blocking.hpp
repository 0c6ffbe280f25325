#pragma once

#include <functional>

namespace quorvelin {

// Runs work where blocking is fine (the async runtime's blocking pool) and waits for it;
// false when the work could not be joined (it ended abnormally). The shell provides it;
// the asynchronous commands take it so that they need nothing else of the application.
using RunBlocking = std::function<bool(std::function<void()>)>;

}  // namespace quorvelin
