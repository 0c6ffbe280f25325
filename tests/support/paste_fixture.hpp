#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/app_state.hpp"
#include "launcher/paste.hpp"
#include "test_client.hpp"

namespace quorvelin::testing {

// The clipboard as other programs see it, through xclip.
std::string clipboard_text();
std::vector<std::string> clipboard_targets();
void set_clipboard_text(const std::string& text);

// Another process that owns the clipboard with several targets at once (a browser's copy:
// text/html beside the text); it serves until it loses the selection.
class RichClipboard {
 public:
  // target -> data, e.g. {"text/html", "<b>x</b>"}, {"UTF8_STRING", "x"}
  explicit RichClipboard(const std::map<std::string, std::string>& targets);
  ~RichClipboard();
  RichClipboard(const RichClipboard&) = delete;
  RichClipboard& operator=(const RichClipboard&) = delete;

 private:
  std::vector<std::string> files_;
  std::unique_ptr<TestClient> owner_;
};

// The item copy that the item operations provide, over a fixed table of text items: arms
// the marker, then writes the text with the program's clipboard writer.
class ItemTable {
 public:
  ItemTable(clipboard::AppState& state, std::map<std::string, std::string> items)
      : marker_(state.skip), items_(std::move(items)) {}
  launcher::CopyItemToClipboard copier();
  int calls() const { return calls_.load(); }

 private:
  clipboard::SelfWriteMarker& marker_;
  std::map<std::string, std::string> items_;
  std::atomic<int> calls_{0};
};

}  // namespace quorvelin::testing
