/*
 * Checks the page table first, then assembles the start-up configuration from build constants, the
 * fixed window list and the caller's script hashes. The asset table is only searched here and is
 * not put into the configuration. All three windows load the same index page, and the query string
 * tells the launcher and floating views apart, so a single missing page would leave every window
 * without content.
 */
#include "app_config.hpp"

#include <algorithm>

#include "quorvelin_build_info.hpp"

namespace quorvelin::config {

namespace {

std::vector<shell::WindowConfig> windows(std::string_view product) {
  // An owning string is needed because the titles below are built with +, which joins std::string
  // and a literal.
  const std::string name(product);
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = name;
  main.width = 1280;
  main.height = 900;
  main.min_width = 820;
  main.min_height = 560;
  main.center = true;
  main.transparent = true;

  shell::WindowConfig launcher;
  launcher.label = "launcher";
  launcher.url = "index.html?view=launcher";
  launcher.title = name + " · Colagem rápida";
  launcher.width = 580;
  launcher.height = 620;
  launcher.min_width = 440;
  launcher.min_height = 400;
  launcher.center = true;
  launcher.always_on_top = true;
  launcher.skip_taskbar = true;
  launcher.transparent = true;

  shell::WindowConfig floating;
  floating.label = "floating";
  floating.url = "index.html?view=floating";
  floating.title = name + " · Botão flutuante";
  floating.width = 154;
  floating.height = 56;
  // With resizing off, no minimum size is set, unlike for the other two windows.
  floating.resizable = false;
  floating.focus = false;
  floating.decorations = false;
  floating.always_on_top = true;
  floating.skip_taskbar = true;
  floating.transparent = true;
  floating.accept_focus = false;

  return {main, launcher, floating};
}

}  // namespace

Diagnosed<shell::AppConfig> create_app_context(shell::AssetTable assets,
                                               std::span<const std::string_view> script_hashes) {
  // The match is exact, leading slash included, although the window URLs are written without it;
  // an empty table also counts as having no index.
  bool has_index = std::any_of(assets.begin(), assets.end(), [](const shell::Asset& asset) {
    return asset.path == "/index.html";
  });
  if (!has_index) return diagnose("the embedded pages have no /index.html");

  shell::AppConfig config;
  config.identifier = std::string(build::kIdentifier);
  config.product_name = std::string(build::kProductName);
  config.version = std::string(build::kVersion);
  config.windows = windows(build::kProductName);
  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.script_hashes.assign(script_hashes.begin(), script_hashes.end());
  // Of the shell's own page operations the pages need only these on their own window;
  // subscribing to events and ending a subscription are always open to them.
  config.page_window_operations = {"hide", "start_dragging"};
  return config;
}

}  // namespace quorvelin::config
