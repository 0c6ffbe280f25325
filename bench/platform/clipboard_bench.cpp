// Image codecs and clipboard traffic with another X client (xclip).
//
//   clipboard_bench                                   codecs; clipboard traffic too when
//                                                     DISPLAY names an X server
//   tests/support/with-desktop build/bench/platform/clipboard_bench
//
// The screenshot-like image has flat areas, edges and small glyph-like strokes, which is
// what PNG meets in practice; the noise image does not compress at all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "clipboard_test_support.hpp"
#include "platform/clipboard.hpp"
#include "platform/codecs/bmp_codec.hpp"
#include "platform/codecs/png_codec.hpp"

namespace {

using namespace quorvelin::platform;
using quorvelin::clipboard_test::xclip_copy;

// Computed from the coordinates alone, so the same size gives the same pixels on every run and
// timings stay comparable.
RgbaImage screenshot_like(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      // A checkerboard of 320 x 240 tiles: x = 400, y = 100 gives 1 + 0, which is odd, so that
      // pixel has the darker base.
      const bool panel = (x / 320 + y / 240) % 2 == 0;
      // Strokes fill rows 7 to 17 of every 24, like lines of text, and leave a 21-pixel margin at
      // the left of each tile. For x = 24, y = 10 the sum is 168 + 30 = 198, a multiple of 11, so
      // the pixel is dark.
      const bool glyph =
          (y % 24) > 6 && (y % 24) < 18 && ((x * 7 + y * 3) % 11) < 3 && x % 320 > 20;
      const std::uint8_t base = panel ? 245 : 230;
      p[0] = glyph ? 20 : base;
      p[1] = glyph ? 20 : base;
      // Blue stays at 245 on the lighter tiles and drops to 230 - 25 = 205 on the others, which
      // tints them.
      p[2] = glyph ? 30 : static_cast<std::uint8_t>(base - (panel ? 0 : 25));
      p[3] = 255;
    }
  }
  return image;
}

// Counts uncompressed pixels, not encoded bytes, so rates can be compared across formats: a 1920 x
// 1080 image is 8,294,400 bytes per iteration.
void set_image_counters(benchmark::State& state, const RgbaImage& image) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void BM_EncodePng(benchmark::State& state) {
  const auto image = screenshot_like(static_cast<std::uint32_t>(state.range(0)),
                                     static_cast<std::uint32_t>(state.range(1)));
  std::size_t size = 0;
  // Keeps the size from the last iteration for the counter; the input does not change, so one
  // value stands for the run.
  for (auto _ : state) size = encode_png(image).size();
  state.counters["png_MB"] = static_cast<double>(size) / 1e6;
  set_image_counters(state, image);
}
BENCHMARK(BM_EncodePng)->Args({1920, 1080})->Args({4000, 2000})->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State& state) {
  const auto image = screenshot_like(static_cast<std::uint32_t>(state.range(0)),
                                     static_cast<std::uint32_t>(state.range(1)));
  // Encoded outside the loop, so that the time covers decoding alone.
  const auto png = encode_png(image);
  for (auto _ : state) benchmark::DoNotOptimize(decode_png(png, ImageLimits{}));
  set_image_counters(state, image);
}
BENCHMARK(BM_DecodePng)->Args({1920, 1080})->Args({4000, 2000})->Unit(benchmark::kMillisecond);

void BM_BmpBothWays(benchmark::State& state) {
  const auto image = screenshot_like(1920, 1080);
  // One iteration encodes and decodes, yet the pixels are counted once, so the rate is for the
  // round trip.
  for (auto _ : state) benchmark::DoNotOptimize(decode_bmp(encode_bmp(image), ImageLimits{}));
  set_image_counters(state, image);
}
BENCHMARK(BM_BmpBothWays)->Unit(benchmark::kMillisecond);

// A null answer means the benchmark is already marked as skipped. SkipWithError does not leave the
// calling function, so the caller must return before using the reader.
std::unique_ptr<ClipboardReader> reader_or_skip(benchmark::State& state) {
  auto reader = std::getenv("DISPLAY") ? ClipboardReader::connect() : nullptr;
  if (!reader) state.SkipWithError("no X display");
  return reader;
}

void BM_ReadTextFromOtherProgram(benchmark::State& state) {
  auto reader = reader_or_skip(state);
  if (!reader) return;
  // Another process owns the selection from here on, so the reads in the loop include its answer
  // and the trip through the X server.
  xclip_copy("Um texto copiado de outro programa.", "UTF8_STRING");
  for (auto _ : state) benchmark::DoNotOptimize(reader->read_text_up_to(2'000'000));
}
BENCHMARK(BM_ReadTextFromOtherProgram)->Unit(benchmark::kMicrosecond);

void BM_ReadPngFromOtherProgram(benchmark::State& state) {
  auto reader = reader_or_skip(state);
  const auto image = screenshot_like(1920, 1080);
  const auto png = encode_png(image);
  if (!reader) return;
  // The string is built from the iterator range, so zero bytes inside the PNG do not cut it short.
  xclip_copy(std::string(png.begin(), png.end()), "image/png");
  for (auto _ : state) benchmark::DoNotOptimize(reader->read_image(ImageLimits{}));
  set_image_counters(state, image);
}
BENCHMARK(BM_ReadPngFromOtherProgram)->Unit(benchmark::kMillisecond);

void BM_WriteText(benchmark::State& state) {
  // DISPLAY is looked at first, so without it the writer is never asked for and the benchmark is
  // skipped.
  ClipboardWriter* writer = std::getenv("DISPLAY") ? ClipboardWriter::instance() : nullptr;
  if (!writer) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(writer->write_text("escrito por nós"));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMicrosecond);

void BM_WriteImage(benchmark::State& state) {
  ClipboardWriter* writer = std::getenv("DISPLAY") ? ClipboardWriter::instance() : nullptr;
  if (!writer) {
    state.SkipWithError("no X display");
    return;
  }
  // Built before the loop, so filling the pixels is not timed. No byte rate is set here: the
  // result is time per write.
  const auto image = screenshot_like(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(writer->write_image(image));
}
BENCHMARK(BM_WriteImage)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's own flags work here, for example --benchmark_filter=Png to run just the PNG
// cases.
BENCHMARK_MAIN();
