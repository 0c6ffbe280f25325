#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "https_server.hpp"
#include "minisign_signer.hpp"
#include "recording_sink.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "test_authority.hpp"
#include "updates/release_record.hpp"
#include "updates/update_state.hpp"

namespace quorvelin::testing {

// A store, a signing key and an HTTPS server whose handler each test sets.
class UpdateTest : public StoreTest {
 protected:
  UpdateTest() : server_([](const HttpRequest&) { return reply(404); }) {}

  updates::UpdaterSettings settings() const {
    updates::UpdaterSettings settings;
    settings.endpoint = server_.url("/updates/latest.json");
    settings.public_key = signer_.public_key_file_base64();
    settings.version = "0.5.2";
    settings.ca_file = test_authority().ca_file.string();
    settings.check_timeout = std::chrono::seconds(20);
    settings.download_timeout = std::chrono::seconds(20);
    return settings;
  }
  std::unique_ptr<updates::UpdateState> make_state(updates::UpdaterSettings s) const {
    return std::make_unique<updates::UpdateState>(std::move(s));
  }

  // A release record for this platform.
  static std::string record(const std::string& version, const std::string& url,
                            const std::string& signature, const char* notes = nullptr) {
    nlohmann::ordered_json entry{{"url", url}, {"signature", signature}};
    nlohmann::ordered_json out{{"version", version}};
    if (notes) out["notes"] = notes;
    out["pub_date"] = "2026-12-01T10:00:00Z";
    out["platforms"] = {{updates::platform_keys().front(), entry}};
    return out.dump();
  }

  MinisignSigner signer_;
  HttpsServer server_;
};

}  // namespace quorvelin::testing
