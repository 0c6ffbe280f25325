#pragma once

#include <cstdint>

#include "storage/store.hpp"

namespace quorvelin::testing {

// A user's long history: texts of random words with some links and code in 8:1:1, 1 % of
// them favourites and 0.2 % pinned, six source applications, one small PNG image every
// 2,000 items, capture times spread evenly over the days before `now`. Written through the
// schema's triggers (search index, capture events) in one transaction.
struct HistoryShape {
  int items = 100'000;
  int days = 180;
  std::int64_t now = 0;  // seconds; 0 means the system clock
  std::uint64_t seed = 20261226;
};

// Adds the history to the store; gives the bytes of text written.
std::int64_t fill_history(storage::Store& store, const HistoryShape& shape);

}  // namespace quorvelin::testing
