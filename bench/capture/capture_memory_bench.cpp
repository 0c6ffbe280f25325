// Resident memory of the capture machinery (listener, OCR worker with Tesseract, store)
// around one large image copied by another process: xclip offers a 2800 x 2800 PNG of about
// 31 MB, which goes out incrementally (INCR). Prints the resident size when idle, after a
// small image (the recognition model loaded), during the large one and for a while after
// it was stored. Needs an X server with a window manager:
//   tests/support/with-desktop build/bench/capture/capture_memory_bench [seconds after]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_machinery.hpp"
#include "other_application.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/free_memory.hpp"
#include "store_access.hpp"
#include "temp_folder.hpp"

namespace {

using namespace quorvelin;
using Clock = std::chrono::steady_clock;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Pseudo-random pixels, alpha included, which do not compress: 2800 x 2800 gives a PNG of
// about 31 MB, the size of a large photo.
std::vector<std::uint8_t> large_png(std::uint32_t side) {
  platform::RgbaImage image{side, side, {}};
  image.pixels.resize(std::size_t{side} * side * 4);
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto noise = static_cast<std::uint32_t>(seed >> 32);
    for (int channel = 0; channel < 4; ++channel) {
      image.pixels[i + channel] = static_cast<std::uint8_t>(noise >> (8 * channel));
    }
  }
  return platform::encode_png(image);
}

std::vector<std::uint8_t> small_png() {
  platform::RgbaImage image{200, 60, {}};
  image.pixels.assign(std::size_t{200} * 60 * 4, 255);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4 * 7) image.pixels[i] = 0;
  return platform::encode_png(image);
}

bool xclip_png(const std::string& path) {
  const std::string command =
      "xclip -selection clipboard -target image/png -i '" + path + "' </dev/null";
  return std::system(command.c_str()) == 0;
}

struct Sample {
  double at_s;
  double mb;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds_after = argc > 1 ? std::atoi(argv[1]) : 45;
  // As the program's start does.
  platform::return_large_buffers_when_freed();
  testing::TempFolder folder;
  auto* machinery = bench::start_capture_machinery(folder.path(), true);
  if (!machinery) return 1;
  storage::Store* store = machinery->store;
  bench::CountingSink* sink = machinery->sink;

  // The picture is made before the idle figure is taken, and its buffers given back.
  const std::string big_path = (folder.path() / "big.png").string();
  const std::string small_path = (folder.path() / "small.png").string();
  {
    auto big = large_png(2800);
    std::ofstream(big_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    auto small = small_png();
    std::ofstream(small_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(small.data()),
               static_cast<std::streamsize>(small.size()));
    std::printf("large image: 2800 x 2800, %.1f MB of PNG\n", big.size() / 1e6);
  }

  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idle = resident_mb();
  std::printf("idle, texts only: %.0f MB\n", idle);

  std::size_t expected = sink->changed() + 1;
  xclip_png(small_path);
  if (!sink->wait(expected, std::chrono::seconds(60))) std::fprintf(stderr, "small image lost\n");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double after_small = resident_mb();
  std::printf("2 s after a small image was stored: %.0f MB\n", after_small);

  std::vector<Sample> samples;
  std::mutex samples_mutex;
  std::atomic<bool> sampling{true};
  const auto start = Clock::now();
  std::thread sampler([&] {
    while (sampling.load()) {
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      {
        std::lock_guard<std::mutex> hold(samples_mutex);
        samples.push_back({at, resident_mb()});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  expected = sink->changed() + 1;
  xclip_png(big_path);
  const bool stored = sink->wait(expected, std::chrono::seconds(120));
  const double stored_at = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::seconds(seconds_after));
  sampling.store(false);
  sampler.join();

  std::printf("large image %s %.1f s after it was copied\n", stored ? "stored" : "NOT stored",
              stored_at);
  {
    auto connection = test_connection(*store).lock();
    auto statement = connection->prepare("SELECT ocr_status,length(png) FROM images");
    while (statement && statement.step() == SQLITE_ROW) {
      std::printf("  stored image: OCR %s, %.1f MB of PNG\n", statement.column_text(0).c_str(),
                  statement.column_int(1) / 1e6);
    }
  }
  double peak = 0;
  for (const auto& sample : samples) peak = std::max(peak, sample.mb);
  std::printf("peak while it was read, recognised and stored: %.0f MB\n", peak);
  auto at = [&](double t) {
    double mb = 0;
    for (const auto& sample : samples) {
      if (sample.at_s <= t) mb = sample.mb;
    }
    return mb;
  };
  std::printf("resident after the large image was stored (idle %.0f, small image %.0f):\n", idle,
              after_small);
  for (double after : {0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0, 40.0, 60.0}) {
    if (after > seconds_after) break;
    const double mb = at(stored_at + after);
    std::printf("  +%4.1f s: %4.0f MB (%+.0f MB against idle)\n", after, mb, mb - idle);
  }
  std::printf("curve (s, MB):");
  for (std::size_t i = 0; i < samples.size(); i += 5) {
    std::printf(" %.1f:%.0f", samples[i].at_s, samples[i].mb);
  }
  std::printf("\n");
  std::fflush(stdout);
  std::_Exit(0);  // the listener and the worker are never joined
}
