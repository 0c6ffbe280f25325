#pragma once

#include <span>
#include <string_view>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "support/result.hpp"

namespace quorvelin::config {

// The application configuration built into the program: identity, the three windows (all
// created hidden), the content security policy with the pages' script hashes, and the shell
// operations the pages may call. Fails, with a description for the start-up report, when
// the pages lack their index page.
Diagnosed<shell::AppConfig> create_app_context(shell::AssetTable assets,
                                               std::span<const std::string_view> script_hashes);

// The policy of the pages, before the script hashes are added to it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src ipc: quorvelin://localhost";

}  // namespace quorvelin::config
