// A copied text that cannot be stored: the user hears the one sentence, the diagnostics line
// says which of the failures it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "clipboard/app_state.hpp"
#include "clipboard/capture.hpp"
#include "clipboard/capture_events.hpp"
#include "recording_sink.hpp"
#include "store_fixture.hpp"

namespace quorvelin::clipboard {
namespace {

using quorvelin::testing::RecordingSink;
using quorvelin::testing::StoreFixture;

TEST(TextCaptureFailure, EachCauseWritesItsOwnLineBehindTheSameSentence) {
  struct Case {
    const char* name;
    std::function<void(storage::Store&)> damage;
    const char* line;
  };
  const std::string prefix = "quorvelin[capture]: a copied text could not be saved: ";
  const Case cases[] = {
      {"read-only connection",
       [](storage::Store& store) { ASSERT_TRUE(testing::exec(store, "PRAGMA query_only=ON")); },
       "SQLite: attempt to write a readonly database"},
      {"items table dropped",
       [](storage::Store& store) { ASSERT_TRUE(testing::exec(store, "DROP TABLE items")); },
       "SQLite: SQL logic error"},
      {"broken lock", [](storage::Store& store) { testing::break_lock(store); },
       "the store's lock was left broken by an earlier holder"},
  };
  std::set<std::string> lines;
  for (const auto& c : cases) {
    StoreFixture f;
    c.damage(*f.store);
    AppState state;
    RecordingSink sink;
    ::testing::internal::CaptureStderr();
    store_text_capture(*f.store, state, sink,
                       {"texto copiado", {"editor", "Documento"}, state.generation.load(), 1});
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, prefix + c.line + "\n") << c.name;
    EXPECT_EQ(sink.payloads("capture-error"), std::vector<std::string>{std::string(kItemNotSaved)})
        << c.name;
    EXPECT_EQ(sink.count("history-changed"), 0u) << c.name;
    lines.insert(written);
  }
  EXPECT_EQ(lines.size(), std::size(cases));
}

}  // namespace
}  // namespace quorvelin::clipboard
