/*
 * Carries out the commands that pages call. The functions take managed states and arguments out of
 * the CommandCall, pass them to code such as the store, clipboard, retention, update, metrics or
 * launcher modules, and turn the result into a Reply. A failed read returns at once, before the
 * body has changed anything, so the order of the reads decides which rejection a page gets.
 * Results without a value go through reply_of and answer null; JSON results go through reply_json
 * or straight into Reply::resolved. The data itself sits in the Store and the other states held by
 * the app, which the functions share.
 */
#include "main/command_bodies.hpp"

#include "clipboard/app_state.hpp"
#include "clipboard/capture_pause.hpp"
#include "launcher/launcher_state.hpp"
#include "launcher/paste.hpp"
#include "launcher/show_launcher.hpp"
#include "main/item_operations.hpp"
#include "main/start_with_login.hpp"
#include "main/windows.hpp"
#include "main/wiring.hpp"
#include "metrics/heartbeat.hpp"
#include "metrics/metrics_state.hpp"
#include "retention/retention_actions.hpp"
#include "retention/retention_state.hpp"
#include "storage/store.hpp"
#include "updates/update_commands.hpp"
#include "updates/update_state.hpp"

namespace quorvelin::commands {

using storage::Store;

namespace {

Reply rejected(const std::string& text) {
  return Reply::rejected(text);
}

}  // namespace

Reply list_items(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto query = call.text("query");
  if (!query) return rejected(query.error());
  auto filter = call.text("filter");
  if (!filter) return rejected(filter.error());
  // Both bounds may be absent or null and then arrive as empty optionals; get_overview, in
  // contrast, demands two integers.
  auto start = call.integer_or_null("start");
  if (!start) return rejected(start.error());
  auto end = call.integer_or_null("end");
  if (!end) return rejected(end.error());
  // The qualified name is required: a bare list_items would find the function being defined here,
  // which takes a CommandCall, and lookup would stop there. The same holds for mutate_item below.
  // In `**store` the first star opens the Result and the second follows the pointer to the managed
  // Store.
  auto items = quorvelin::list_items(**store, *query, *filter, *start, *end);
  if (!items) return rejected(items.error());
  return Reply::resolved(storage::to_json(*items));
}

Reply get_overview(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto start = call.integer("start");
  if (!start) return rejected(start.error());
  auto end = call.integer("end");
  if (!end) return rejected(end.error());
  auto overview = (*store)->overview(*start, *end);
  if (!overview) return rejected(overview.error());
  return Reply::resolved(storage::to_json(*overview));
}

Reply get_image(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto id = call.text("id");
  if (!id) return rejected(id.error());
  // The whole picture comes back as one base64 string in the reply, about a third larger than the
  // stored PNG.
  auto url = image_data_url(**store, *id);
  if (!url) return rejected(url.error());
  return Reply::resolved(*url);
}

namespace {

// Shared by copy_item and copy_plain_item, which differ only in the flag. With plain set, an image
// item is copied as its text content, and is refused when that text is blank.
Reply copy(CommandCall& call, bool plain) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<clipboard::AppState>("state");
  if (!state) return rejected(state.error());
  auto id = call.text("id");
  if (!id) return rejected(id.error());
  return reply_of(copy_item_to_clipboard(**store, **state, *id, plain));
}

}  // namespace

Reply copy_item(CommandCall& call) {
  return copy(call, false);
}
Reply copy_plain_item(CommandCall& call) {
  return copy(call, true);
}

Reply mutate_item(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto id = call.text("id");
  if (!id) return rejected(id.error());
  auto action = call.text("action");
  if (!action) return rejected(action.error());
  return reply_of(quorvelin::mutate_item(**store, *id, *action));
}

Reply clear_history(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<clipboard::AppState>("state");
  if (!state) return rejected(state.error());
  return reply_of(clear_history_body(**store, **state));
}

Reply get_paused(CommandCall& call) {
  auto state = call.state<clipboard::AppState>("state");
  if (!state) return rejected(state.error());
  // load() takes the current value out of the shared state, so the page gets a snapshot that
  // another thread may change right after.
  return Reply::resolved((*state)->paused.load());
}

Reply set_paused(CommandCall& call) {
  shell::App& app = call.app();
  // The capture state is looked up before the store here, so if both were absent the rejection
  // would name `state`, not `store`.
  auto state = call.state<clipboard::AppState>("state");
  if (!state) return rejected(state.error());
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto paused = call.boolean("paused");
  if (!paused) return rejected(paused.error());
  return reply_of(clipboard::set_capture_paused(**store, **state, app, *paused));
}

Reply get_ignored(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  return Reply::resolved((*store)->get_setting("ignored_apps"));
}

Reply set_ignored(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto value = call.text("value");
  if (!value) return rejected(value.error());
  // The text replaces the whole setting and is passed on as received; get_ignored hands the stored
  // value back without parsing it either.
  return reply_of((*store)->set_setting("ignored_apps", *value));
}

Reply get_floating(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  // Any value other than "0" counts as on, so only an explicit switch-off, which set_floating
  // stores as "0", makes this answer false.
  return Reply::resolved((*store)->get_setting("floating_button") != "0");
}

Reply set_floating(CommandCall& call) {
  shell::App& app = call.app();
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto enabled = call.boolean("enabled");
  if (!enabled) return rejected(enabled.error());

  // The setting is saved first: if that fails, the call rejects with the window untouched and no
  // event sent.
  if (auto saved = (*store)->set_setting("floating_button", *enabled ? "1" : "0"); !saved) {
    return rejected(saved.error());
  }
  // Without a floating window there is nothing to show or hide, yet the choice is already saved
  // and the event below still goes out. When show or hide fails, the call rejects although the new
  // setting stays stored.
  if (app.has_window("floating")) {
    bool done = *enabled ? app.show("floating") : app.hide("floating");
    if (!done) return rejected("Falha ao alterar botão flutuante.");
  }
  // Sent only after the save and the window change have both succeeded, so listeners do not hear
  // of a state that was refused.
  app.emit_all("floating-changed", *enabled);
  return Reply::resolved(nullptr);
}

Reply get_startup(CommandCall& /*call*/) {
  // The answer comes from autostart_enabled and not from the store; the "startup_initialized"
  // setting written by set_startup says nothing about on or off.
  auto enabled = autostart_enabled();
  if (!enabled) return rejected(enabled.error());
  return Reply::resolved(*enabled);
}

Reply set_startup(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto enabled = call.boolean("enabled");
  if (!enabled) return rejected(enabled.error());
  // Autostart changes before the store is written, so a failed change leaves "startup_initialized"
  // as it was. If the later save fails instead, the call rejects but the autostart change remains.
  if (auto changed = set_autostart(*enabled); !changed) return rejected(changed.error());
  // Stored as "1" for switching off as well as on: it records that a choice was made, not which
  // one.
  return reply_of((*store)->set_setting("startup_initialized", "1"));
}

Reply open_dashboard(CommandCall& call) {
  shell::App& app = call.app();
  // A launcher window need not exist, hence the check. The result of hiding it is ignored, so the
  // main window is brought up even if the launcher could not be hidden.
  if (app.has_window("launcher")) app.hide("launcher");
  show_main_window(app);
  return Reply::resolved(nullptr);
}

namespace {

// Counterpart of reply_of for bodies that produce a value: success answers the JSON itself instead
// of null. ordered_json keeps its keys in insertion order on the way to the page.
Reply reply_json(const Result<nlohmann::ordered_json>& result) {
  if (!result) return rejected(result.error());
  return Reply::resolved(*result);
}

}  // namespace

// An asynchronous command looks its states up in its body, where a missing one ends the
// process; a synchronous one reads them as parameters, and a missing one rejects the call.
Reply storage_report(CommandCall& call) {
  shell::App& app = call.app();
  return reply_json(retention::storage_report(app.state<Store>(), blocking_pool(app)));
}

Reply save_retention(CommandCall& call) {
  shell::App& app = call.app();
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<retention::RetentionState>("state");
  if (!state) return rejected(state.error());
  // The policy is parsed in full before save_retention_body runs, so a malformed value rejects
  // without reaching the retention code.
  auto policy = call.policy("value");
  if (!policy) return rejected(policy.error());
  return reply_of(retention::save_retention_body(app, **store, **state, *policy));
}

Reply preview_cleanup(CommandCall& call) {
  shell::App& app = call.app();
  return reply_json(retention::preview_cleanup(
      app.state<Store>(), app.state<retention::RetentionState>(), blocking_pool(app)));
}

Reply cleanup_history(CommandCall& call) {
  // The token is read before the states are looked up, so a call without it is rejected even where
  // a missing state would end the process.
  auto token = call.text("token");
  if (!token) return rejected(token.error());
  shell::App& app = call.app();
  return reply_json(retention::cleanup_history(
      app, app.state<Store>(), app.state<retention::RetentionState>(), blocking_pool(app), *token));
}

Reply open_launcher(CommandCall& call) {
  launcher::show_launcher(quick_paste_of(call.app()));
  return Reply::resolved(nullptr);
}

Reply get_paste_target(CommandCall& call) {
  auto state = call.state<launcher::LauncherState>("state");
  if (!state) return rejected(state.error());
  return Reply::resolved(launcher::paste_target_title(**state));
}

Reply paste_item(CommandCall& call) {
  shell::App& app = call.app();
  // An absent or null id is accepted and passed on as an empty optional, while plain has no
  // default and must be a boolean.
  auto id = call.text_or_null("id");
  if (!id) return rejected(id.error());
  auto plain = call.boolean("plain");
  if (!plain) return rejected(plain.error());
  const auto quick_paste = quick_paste_of(app);
  auto& store = app.state<Store>();
  auto& capture = app.state<clipboard::AppState>();
  // Gives the launcher code a way to copy an item without handing it the store or the capture
  // state. Both are captured by reference, so the callback must not outlive them; inside this
  // function its name hides the copy helper above.
  auto copy = [&store, &capture](const std::string& item, bool as_plain) {
    return copy_item_to_clipboard(store, capture, item, as_plain);
  };
  return reply_of(launcher::paste_item(quick_paste, *id, *plain, copy));
}

Reply check_update(CommandCall& call) {
  shell::App& app = call.app();
  return reply_json(updates::check_update(app.state<updates::UpdateState>(), blocking_pool(app)));
}

Reply install_update(CommandCall& call) {
  shell::App& app = call.app();
  auto host = install_host_of(app);
  return reply_json(updates::install_update(app.state<updates::UpdateState>(), host));
}

Reply get_update_settings(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<updates::UpdateState>("app");
  if (!state) return rejected(state.error());
  return Reply::resolved(updates::get_update_settings(**state, **store));
}

Reply set_update_source(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<updates::UpdateState>("state");
  if (!state) return rejected(state.error());
  auto value = call.text("value");
  if (!value) return rejected(value.error());
  auto automatic = call.boolean("automatic");
  if (!automatic) return rejected(automatic.error());
  return reply_json(updates::set_update_source(**store, **state, *value, *automatic));
}

Reply get_metrics_settings(CommandCall& call) {
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto state = call.state<metrics::MetricsState>("store");
  if (!state) return rejected(state.error());
  return Reply::resolved(metrics::get_metrics_settings(**state, **store));
}

Reply set_metrics_enabled(CommandCall& call) {
  auto state = call.state<metrics::MetricsState>("state");
  if (!state) return rejected(state.error());
  auto store = call.state<Store>("store");
  if (!store) return rejected(store.error());
  auto enabled = call.boolean("enabled");
  if (!enabled) return rejected(enabled.error());
  return reply_json(metrics::set_metrics_enabled(**state, **store, *enabled));
}

}  // namespace quorvelin::commands
