/*
 * Works out a picture's scaled size, resamples RGBA pixels to a given size and flattens them onto
 * white. Resampling is split by axis: the covered input pixels and their weights are worked out
 * once per output column and row, input rows are then averaged along x into floats, and those are
 * summed along y and rounded to bytes only at the end. Alpha is averaged like a colour, without
 * premultiplying. Input widths and heights must be at least 1.
 */
#include "platform/ocr_preparation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvelin::platform {
namespace {

// The input pixels one output pixel covers along one axis, with the covered part of each.
struct Span {
  std::uint32_t first = 0;
  std::vector<float> weights;  // normalised: they add up to 1
};

// Output pixel i covers the input from i x step to (i + 1) x step. From 3 to 2 the step is 1.5:
// pixel 0 takes inputs 0 and 1 with weights 2/3 and 1/3, pixel 1 takes inputs 1 and 2 with 1/3 and
// 2/3.
std::vector<Span> coverage(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> spans(to);
  const double step = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = std::min<double>(from, (i + 1) * step);
    auto first = static_cast<std::uint32_t>(std::floor(begin));
    // The ceiling less 1 leaves out a pixel that end merely touches: an end of exactly 2.0 gives
    // last = 1. The bound from - 1 keeps later reads inside the row.
    auto last = std::min<std::uint32_t>(from - 1, static_cast<std::uint32_t>(std::ceil(end)) - 1);
    if (last < first) last = first;
    Span& span = spans[i];
    span.first = first;
    const double length = end - begin;
    for (std::uint32_t p = first; p <= last; ++p) {
      const double covered = std::min<double>(end, p + 1.0) - std::max<double>(begin, p);
      span.weights.push_back(static_cast<float>(std::max(0.0, covered) / length));
    }
  }
  return spans;
}

// One input row resampled along x into floats (4 channels a pixel).
void resample_row(const std::uint8_t* row, const std::vector<Span>& columns, float* out) {
  for (const Span& span : columns) {
    float r = 0, g = 0, b = 0, a = 0;
    const std::uint8_t* p = row + static_cast<std::size_t>(span.first) * 4;
    for (float w : span.weights) {
      r += w * p[0];
      g += w * p[1];
      b += w * p[2];
      a += w * p[3];
      p += 4;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
    out += 4;
  }
}

// Float sums can land slightly outside the byte range, and a bare cast would wrap 256 to 0.
std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

ImageSize ocr_scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
  // The smaller ratio makes both sides fit: 4000 x 1000 at 2048 gives 0.512, hence 2048 x 512.
  const double r = std::min(static_cast<double>(max_dimension) / width,
                            static_cast<double>(max_dimension) / height);
  auto side = [r](std::uint32_t length) {
    // The short side of a very flat picture could round to 0: 10000 x 2 at 2048 gives 0.41, raised
    // to 1.
    return static_cast<std::uint32_t>(std::max(1LL, std::llround(length * r)));
  };
  return {side(width), side(height)};
}

std::vector<std::uint8_t> resample_area_average(std::span<const std::uint8_t> rgba, ImageSize from,
                                                ImageSize to) {
  const auto columns = coverage(from.width, to.width);
  const auto rows = coverage(from.height, to.height);
  const std::size_t out_row_floats = static_cast<std::size_t>(to.width) * 4;
  const std::size_t in_row_bytes = static_cast<std::size_t>(from.width) * 4;

  std::vector<std::uint8_t> out(out_row_floats * to.height);
  // Input rows resampled along x, kept for the next output row: consecutive output rows
  // share at most their boundary rows (two rows when enlarging).
  struct CachedRow {
    std::int64_t y = -1;
    std::vector<float> values;
  };
  // The y of -1 matches no input row, so both slots start out empty.
  CachedRow cache[2] = {{-1, std::vector<float>(out_row_floats)},
                        {-1, std::vector<float>(out_row_floats)}};
  std::size_t next_slot = 0;
  std::vector<float> sum(out_row_floats);

  auto row_along_x = [&](std::uint32_t y) -> const std::vector<float>& {
    for (auto& cached : cache) {
      if (cached.y == y) return cached.values;
    }
    CachedRow& slot = cache[next_slot];
    // Slots are refilled in turn, so the row loaded last survives the next load. A returned
    // reference holds only until its slot is refilled: finish with one row before asking for more.
    next_slot = 1 - next_slot;
    resample_row(rgba.data() + y * in_row_bytes, columns, slot.values.data());
    slot.y = y;
    return slot.values;
  };

  for (std::uint32_t oy = 0; oy < to.height; ++oy) {
    const Span& span = rows[oy];
    std::uint8_t* target = out.data() + oy * out_row_floats;
    // A single covered row has weight 1, so its values are rounded directly without summing.
    if (span.weights.size() == 1) {
      const auto& values = row_along_x(span.first);
      for (std::size_t i = 0; i < out_row_floats; ++i) target[i] = to_byte(values[i]);
      continue;
    }
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      const auto& values = row_along_x(span.first + static_cast<std::uint32_t>(k));
      const float w = span.weights[k];
      for (std::size_t i = 0; i < out_row_floats; ++i) sum[i] += w * values[i];
    }
    for (std::size_t i = 0; i < out_row_floats; ++i) target[i] = to_byte(sum[i]);
  }
  return out;
}

void composite_over_white(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    // With C = 100 and A = 128, white is 127 x 255 = 32385 and the result (12800 + 32385) / 255 =
    // 177. A = 0 gives pure white, A = 255 leaves C as it was.
    const unsigned white = (255 - a) * 255;
    rgba[i] = static_cast<std::uint8_t>((rgba[i] * a + white) / 255);
    rgba[i + 1] = static_cast<std::uint8_t>((rgba[i + 1] * a + white) / 255);
    rgba[i + 2] = static_cast<std::uint8_t>((rgba[i + 2] * a + white) / 255);
    rgba[i + 3] = 255;
  }
}

}  // namespace quorvelin::platform
