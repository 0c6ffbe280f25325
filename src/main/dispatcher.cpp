#include "main/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include "main/command_bodies.hpp"
#include "support/log.hpp"

namespace quorvelin {

namespace {

using Mode = CommandEntry::Mode;

// Sorted by name; a command joins with one line.
constexpr std::array kCommands = {
    CommandEntry{"check_update", Mode::async, commands::check_update},
    CommandEntry{"cleanup_history", Mode::async, commands::cleanup_history},
    CommandEntry{"clear_history", Mode::sync, commands::clear_history},
    CommandEntry{"copy_item", Mode::sync, commands::copy_item},
    CommandEntry{"copy_plain_item", Mode::sync, commands::copy_plain_item},
    CommandEntry{"get_floating", Mode::sync, commands::get_floating},
    CommandEntry{"get_ignored", Mode::sync, commands::get_ignored},
    CommandEntry{"get_image", Mode::store_read, commands::get_image},
    CommandEntry{"get_metrics_settings", Mode::sync, commands::get_metrics_settings},
    CommandEntry{"get_overview", Mode::store_read, commands::get_overview},
    CommandEntry{"get_paste_target", Mode::sync, commands::get_paste_target},
    CommandEntry{"get_paused", Mode::sync, commands::get_paused},
    CommandEntry{"get_startup", Mode::sync, commands::get_startup},
    CommandEntry{"get_update_settings", Mode::sync, commands::get_update_settings},
    CommandEntry{"install_update", Mode::async, commands::install_update},
    CommandEntry{"list_items", Mode::store_read, commands::list_items},
    CommandEntry{"mutate_item", Mode::sync, commands::mutate_item},
    CommandEntry{"open_dashboard", Mode::sync, commands::open_dashboard},
    CommandEntry{"open_launcher", Mode::sync, commands::open_launcher},
    CommandEntry{"paste_item", Mode::async, commands::paste_item},
    CommandEntry{"preview_cleanup", Mode::async, commands::preview_cleanup},
    CommandEntry{"save_retention", Mode::sync, commands::save_retention},
    CommandEntry{"set_floating", Mode::sync, commands::set_floating},
    CommandEntry{"set_ignored", Mode::sync, commands::set_ignored},
    CommandEntry{"set_metrics_enabled", Mode::sync, commands::set_metrics_enabled},
    CommandEntry{"set_paused", Mode::sync, commands::set_paused},
    CommandEntry{"set_startup", Mode::sync, commands::set_startup},
    CommandEntry{"set_update_source", Mode::sync, commands::set_update_source},
    CommandEntry{"storage_report", Mode::async, commands::storage_report},
};

constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < kCommands.size(); ++i) {
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  }
  return true;
}
static_assert(sorted_by_name(), "the command table must stay sorted by name");

// No exception crosses into the shell: a body that throws answers the shell's own sentence
// for a failed handler. The exception's text is English and may quote user data, so it
// goes no further than the diagnostic line (which names only its type).
Reply run_guarded(const CommandEntry& entry, CommandCall& call) {
  try {
    return entry.run(call);
  } catch (...) {
    log::warn_exception("main", "a command's body failed");
    return Reply::rejected(shell::command_failed_text(std::string(entry.name)));
  }
}

// The pages ask for their list, overview and picture on every refresh, and a cleanup's
// compaction holds the store for up to a second: on the UI thread each such read would stop
// the main loop for as long, with every window and a second launch waiting behind it. So
// they wait for the store on one task of the async runtime at a time, in the order they
// were asked, so their answers keep that order too.
class StoreReads {
 public:
  void run(shell::App& app, std::function<void()> read) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      queue_.push_back(std::move(read));
      if (draining_) return;
      draining_ = true;
    }
    app.spawn([this] { drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        next();
      } catch (...) {
        // The read answered through run_guarded already; only sending the answer can throw.
        log::warn_exception("main", "a store read's answer could not be sent");
      }
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
};

// Lives as long as the process: a queued read may still run while the program ends.
StoreReads& store_reads() {
  static auto* reads = new StoreReads;
  return *reads;
}

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

const CommandEntry* find_command(std::string_view name) {
  auto found = std::lower_bound(
      kCommands.begin(), kCommands.end(), name,
      [](const CommandEntry& entry, std::string_view wanted) { return entry.name < wanted; });
  if (found == kCommands.end() || found->name != name) return nullptr;
  return &*found;
}

bool dispatch(shell::App& app, const std::string& name, const nlohmann::json& args,
              std::function<void(Reply)> answer) {
  const CommandEntry* entry = find_command(name);
  if (!entry) return false;
  if (entry->mode == Mode::sync) {
    CommandCall call(app, name, args);
    answer(run_guarded(*entry, call));
    return true;
  }
  // The whole call moves into the task, arguments and answer included.
  auto task = [&app, entry, name, args, answer = std::move(answer)] {
    CommandCall call(app, name, args);
    answer(run_guarded(*entry, call));
  };
  if (entry->mode == Mode::store_read) {
    store_reads().run(app, std::move(task));
  } else {
    app.spawn(std::move(task));
  }
  return true;
}

}  // namespace quorvelin
