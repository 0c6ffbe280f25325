#pragma once

#include <chrono>
#include <functional>

namespace quorvelin::testing {

// Polls until the condition holds; false when the time ran out (the condition is asked once
// more at the end). The default is generous: it only matters when the test fails.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace quorvelin::testing
