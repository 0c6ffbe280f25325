// How long the three signature checks of an install take, and what the download with one
// progress event per chunk costs, for installers of real sizes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <span>
#include <string>

#include "https_server.hpp"
#include "minisign_signer.hpp"
#include "recording_sink.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "test_authority.hpp"
#include "updates/https_client.hpp"
#include "updates/minisign.hpp"

namespace {

namespace testing = quorvelin::testing;
namespace updates = quorvelin::updates;

// Fills the buffer by a fixed formula, so a given size always has the same contents and needs no
// random generator: byte 0 is 0, byte 1 is 187 (2654435761 >> 13 is 324027, of which the low eight
// bits are kept).
std::string installer_of(std::size_t bytes) {
  std::string data(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  return data;
}

// The first argument is the size in MiB (16 << 20 is 16,777,216 bytes), the second picks the
// signature form. Making the data, signing it and decoding the key happen before the loop, so one
// iteration is one check.
void BM_VerifySignature(benchmark::State& state) {
  const auto form = state.range(1) ? testing::MinisignSigner::Form::prehashed
                                   : testing::MinisignSigner::Form::legacy;
  const std::string data = installer_of(static_cast<std::size_t>(state.range(0)) << 20);
  testing::MinisignSigner signer;
  testing::MinisignSigner::Options options;
  options.form = form;
  const std::string signature = signer.signature_base64(data, options);
  const auto key = *updates::decode_public_key_file(signer.public_key_file_base64());
  // Only a view of data, which must stay alive and unchanged through the loop.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            data.size());
  for (auto _ : state) {
    if (!updates::minisign_verify(bytes, signature, key)) state.SkipWithError("did not verify");
  }
  // Lets the library print bytes per second, which makes the 16 and 128 MiB runs comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.SetLabel(state.range(1) ? "ED (prehashed)" : "Ed (legacy)");
}
BENCHMARK(BM_VerifySignature)
    ->Args({16, 1})
    ->Args({16, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond);

// Each iteration downloads the whole installer from the test server, which answers any request
// with it.
void BM_DownloadWithProgress(benchmark::State& state) {
  const std::string data = installer_of(static_cast<std::size_t>(state.range(0)) << 20);
  // The handler refers to data, which is declared first and so outlives the server.
  testing::HttpsServer server(
      [&](const testing::HttpRequest&) { return testing::reply(200, data); });
  auto client = updates::HttpsClient::create(
      {std::chrono::seconds(60), true, testing::test_authority().ca_file.string()});
  testing::RecordingSink events;
  std::size_t chunks = 0;
  for (auto _ : state) {
    std::string received;
    // Room for everything at once, so that no regrowing and copying of the buffer gets into the
    // figure.
    received.reserve(data.size());
    chunks = 0;
    const auto outcome = client->get(server.url("/installer"), "application/octet-stream",
                                     512'000'000, [&](std::string_view chunk, auto total) {
                                       // Appended before the event is sent, so "downloaded"
                                       // already counts this chunk; "total" is 0 when the size is
                                       // not known.
                                       received.append(chunk);
                                       ++chunks;
                                       events.emit_to("main", "update-progress",
                                                      {{"phase", "downloading"},
                                                       {"downloaded", received.size()},
                                                       {"total", total ? *total : 0}});
                                       return true;
                                     });
    if (outcome.error != updates::HttpsError::none || received.size() != data.size()) {
      state.SkipWithError("download failed");
    }
    // Drops the recorded events, so they don't pile up over the iterations.
    events.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  // The count starts again with each download, so this is the number of events in the last one,
  // not a sum.
  state.counters["events"] = static_cast<double>(chunks);
}
BENCHMARK(BM_DownloadWithProgress)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
