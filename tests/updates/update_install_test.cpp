#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "update_test_support.hpp"
#include "updates/update_commands.hpp"

namespace quorvelin::updates {
namespace {

using testing::HttpRequest;
using testing::reply;

constexpr const char* kDownloadFailed =
    "Falha no download ou na assinatura da atualização. Verifique novamente para tentar de novo.";
constexpr const char* kCannotStart =
    "Não foi possível iniciar o instalador. Verifique as atualizações novamente.";

class UpdateInstall : public testing::UpdateTest {
 protected:
  UpdateInstall() {
    std::filesystem::create_directory(temp_root());
    installer_ = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + args_file().string() + "'\n";
  }
  std::filesystem::path temp_root() const { return folder_.path() / "tmp"; }
  std::filesystem::path args_file() const { return folder_.path() / "installer-args"; }

  UpdaterSettings install_settings() const {
    auto s = settings();
    s.temp_root = temp_root();
    return s;
  }
  // Serves `body` as the installer and leaves an update for it pending.
  std::unique_ptr<UpdateState> pending_for(const std::string& signed_data,
                                           testing::HttpResponse response, UpdaterSettings s) {
    server_.set_handler([response](const HttpRequest&) { return response; });
    auto state = make_state(std::move(s));
    Release release;
    release.version = *parse_semver("0.6.0");
    release.version_text = "0.6.0";
    release.url = server_.url("/downloads/quorvelin-installer");
    release.signature = signer_.signature_base64(signed_data);
    *state->pending.lock() = PendingUpdate{release, std::chrono::seconds(20)};
    return state;
  }

  InstallHost host() {
    return InstallHost{sink_,
                       [this](std::function<void()> fn) {
                         blocking_calls_++;
                         try {
                           fn();
                           return true;
                         } catch (...) {
                           return false;
                         }
                       },
                       [this](int code) { exit_codes_.push_back(code); }};
  }

  std::vector<nlohmann::json> progress() {
    std::vector<nlohmann::json> out;
    for (const auto& event : sink_.events()) {
      EXPECT_EQ(event.label, "main");
      EXPECT_EQ(event.name, "update-progress");
      out.push_back(event.payload);
    }
    return out;
  }

  std::vector<std::string> recorded_args() {
    for (int i = 0; i < 2000 && !std::filesystem::exists(args_file()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the line writes finish
    std::ifstream in(args_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string installer_;
  testing::RecordingSink sink_;
  std::vector<int> exit_codes_;
  int blocking_calls_ = 0;
};

TEST_F(UpdateInstall, FoundUpdateIsDownloadedVerifiedAndStartedThenTheProgramExits) {
  auto state = make_state(install_settings());
  const std::string signature = signer_.signature_base64(installer_);
  server_.set_handler([&](const HttpRequest& request) {
    if (request.target == "/updates/latest.json") {
      return reply(200, record("0.6.0", server_.url("/downloads/installer"), signature));
    }
    auto response = reply(200, installer_);
    response.chunk_size = 16;
    return response;
  });
  ASSERT_TRUE(check_update(*state));
  auto h = host();
  auto result = install_update(*state, h);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_FALSE(state->busy);
  EXPECT_FALSE(state->pending.lock()->has_value());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");

  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "downloading");
    EXPECT_EQ(events[i]["total"], installer_.size());
    EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), previous);
    previous = events[i]["downloaded"];
  }
  EXPECT_EQ(previous, installer_.size());
  EXPECT_EQ(events.back().dump(),
            nlohmann::json::parse(R"({"phase":"installing","downloaded":)" +
                                  std::to_string(installer_.size()) + R"(,"total":)" +
                                  std::to_string(installer_.size()) + "}")
                .dump());

  // The installer ran from a private folder of its own, with its path and passive mode.
  const auto args = recorded_args();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], "--passive");
  const std::filesystem::path installer = args[0];
  EXPECT_EQ(installer.parent_path().parent_path(), temp_root());
  struct stat folder_info {
  }, file_info{};
  ASSERT_EQ(::lstat(installer.parent_path().c_str(), &folder_info), 0);
  ASSERT_EQ(::lstat(installer.c_str(), &file_info), 0);
  EXPECT_EQ(folder_info.st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(file_info.st_mode));
  EXPECT_EQ(file_info.st_mode & 077, 0u);
  EXPECT_EQ(file_info.st_uid, ::getuid());
}

TEST_F(UpdateInstall, WithoutContentLengthEveryDownloadEventHasNoTotal) {
  auto response = reply(200, installer_);
  response.send_content_length = false;
  response.chunk_size = 10;
  auto s = install_settings();
  s.temp_root = folder_.path() / "missing";  // the installer cannot be written
  auto state = pending_for(installer_, response, s);
  auto h = host();
  auto result = install_update(*state, h);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCannotStart);
  EXPECT_TRUE(exit_codes_.empty());
  const auto events = progress();
  ASSERT_GE(events.size(), 3u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "downloading");
    EXPECT_TRUE(events[i]["total"].is_null());
  }
  EXPECT_EQ(events[events.size() - 2]["downloaded"], installer_.size());
  EXPECT_EQ(events.back()["phase"], "installing");
  EXPECT_EQ(events.back()["total"], installer_.size());
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartLeavesNothingBehind) {
  const std::string not_a_program = "neither a script nor an executable\n";
  auto state = pending_for(not_a_program, reply(200, not_a_program), install_settings());
  auto h = host();
  auto result = install_update(*state, h);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCannotStart);
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_EQ(progress().back()["phase"], "installing");
  EXPECT_TRUE(std::filesystem::is_empty(temp_root()));
}

TEST_F(UpdateInstall, DownloadsThatFailSendNoInstallingEventAndNeedANewCheck) {
  auto capped = install_settings();
  capped.max_installer_bytes = 1000;
  auto too_long_announced = reply(200, std::string(5000, 'a'));
  auto too_long_streamed = reply(200, std::string(5000, 'a'));
  too_long_streamed.send_content_length = false;
  too_long_streamed.chunk_size = 100;
  auto short_body = reply(200, installer_);
  short_body.announced_length = installer_.size() + 100;  // the connection ends early
  struct Case {
    const char* what;
    std::string signed_data;
    testing::HttpResponse response;
    UpdaterSettings settings;
    bool body_read = true;  // false: refused before any byte of the body
  };
  const Case cases[] = {
      {"signature of other bytes", installer_ + "#", reply(200, installer_), install_settings()},
      {"not found", installer_, reply(404, installer_), install_settings()},
      {"announced length over the limit", std::string(5000, 'a'), too_long_announced, capped,
       false},
      {"stream passing the limit", std::string(5000, 'a'), too_long_streamed, capped},
      {"connection ends before the announced length", installer_, short_body, install_settings()},
      {"redirect to plain http", installer_,
       reply(302, "", {{"Location", "http://127.0.0.1:1/quorvelin-installer"}}), install_settings(),
       false},
  };
  for (const auto& c : cases) {
    sink_.clear();
    auto state = pending_for(c.signed_data, c.response, c.settings);
    auto h = host();
    auto result = install_update(*state, h);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), kDownloadFailed) << c.what;
    if (!c.body_read) {
      EXPECT_TRUE(sink_.events().empty()) << c.what;
    }
    for (const auto& event : progress()) {
      EXPECT_EQ(event["phase"], "downloading") << c.what;
      EXPECT_LE(event["downloaded"].get<std::uint64_t>(), c.settings.max_installer_bytes) << c.what;
    }
    auto again = install_update(*state, h);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Verifique as atualizações novamente antes de instalar.") << c.what;
  }
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_FALSE(std::filesystem::exists(args_file()));
}

TEST_F(UpdateInstall, RefusedBeforeAnyDownload) {
  auto state = pending_for(installer_, reply(200, installer_), install_settings());
  state->busy = true;
  auto h = host();
  auto busy = install_update(*state, h);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "Uma operação de atualização já está em andamento.");
  EXPECT_TRUE(state->pending.lock()->has_value());
  state->busy = false;

  state->pending.lock()->reset();
  auto none = install_update(*state, h);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Verifique as atualizações novamente antes de instalar.");

  state->pending.lock().mark_broken();
  auto broken = install_update(*state, h);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Atualizador indisponível.");
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateInstall, VerificationBeforeTheInstallationRefusesForeignBytes) {
  Release release;
  release.signature = signer_.signature_base64(installer_);
  const PendingUpdate update{release, std::chrono::seconds(1)};
  auto h = host();
  const std::vector<std::uint8_t> tampered(installer_.begin(), installer_.end() - 1);
  auto result = verify_and_launch_installer(install_settings(), update, tampered, h);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Assinatura inválida: atualização recusada. Verifique as atualizações novamente.");
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_root()));
}

TEST_F(UpdateInstall, AnInstallTaskThatEndsAbnormallyHasItsOwnSentence) {
  auto state = pending_for(installer_, reply(200, installer_), install_settings());
  auto h = host();
  auto run = h.run_blocking;
  h.run_blocking = [run, calls = 0](std::function<void()> fn) mutable {
    return ++calls == 1 ? run(std::move(fn)) : false;
  };
  auto result = install_update(*state, h);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Falha ao executar instalador.");
  EXPECT_FALSE(state->busy);
}

}  // namespace
}  // namespace quorvelin::updates
