#pragma once

#include "main/command_call.hpp"

namespace quorvelin::commands {

// Each reads its parameters in the command's fixed order, stops at the first that fails,
// then runs the body and gives its reply.
Reply list_items(CommandCall& call);
Reply get_overview(CommandCall& call);
Reply get_image(CommandCall& call);
Reply copy_item(CommandCall& call);
Reply copy_plain_item(CommandCall& call);
Reply mutate_item(CommandCall& call);
Reply clear_history(CommandCall& call);
Reply get_paused(CommandCall& call);
Reply set_paused(CommandCall& call);
Reply get_ignored(CommandCall& call);
Reply set_ignored(CommandCall& call);
Reply get_floating(CommandCall& call);
Reply set_floating(CommandCall& call);
Reply get_startup(CommandCall& call);
Reply set_startup(CommandCall& call);
Reply open_dashboard(CommandCall& call);
Reply open_launcher(CommandCall& call);
Reply get_paste_target(CommandCall& call);
Reply paste_item(CommandCall& call);
Reply storage_report(CommandCall& call);
Reply save_retention(CommandCall& call);
Reply preview_cleanup(CommandCall& call);
Reply cleanup_history(CommandCall& call);
Reply check_update(CommandCall& call);
Reply install_update(CommandCall& call);
Reply get_update_settings(CommandCall& call);
Reply set_update_source(CommandCall& call);
Reply get_metrics_settings(CommandCall& call);
Reply set_metrics_enabled(CommandCall& call);

}  // namespace quorvelin::commands
