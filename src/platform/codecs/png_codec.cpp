/*
 * Converts between PNG data and 8-bit RGBA images with libspng. png_dimensions reads the size
 * straight from the leading bytes, and decode_png uses it to refuse an oversized image before
 * creating a decoder. Both directions keep the library context in an owning pointer, so early
 * returns release it, and report failure with an empty result.
 */
#include "platform/codecs/png_codec.hpp"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvelin::platform {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Widening each byte before the shift avoids overflowing a signed int when the top byte is 0x80 or
// more. Bytes 00 00 01 00 give 256.
std::uint32_t big_endian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

std::optional<ImageSize> png_dimensions(std::span<const std::uint8_t> png) {
  // Signature, then the first chunk: length 13, type "IHDR", width, height.
  if (png.size() < 8 + 8 + 8) return std::nullopt;
  if (std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  // A PNG must start with IHDR, so width and height sit at the fixed offsets 16 and 20, and 24
  // bytes are enough to answer.
  if (big_endian32(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  return ImageSize{big_endian32(png.data() + 16), big_endian32(png.data() + 20)};
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png, const ImageLimits& limits) {
  auto size = png_dimensions(png);
  if (!size || !within_limits(*size, limits)) return std::nullopt;

  Context context(spng_ctx_new(0));
  if (!context) return std::nullopt;
  spng_ctx* ctx = context.get();
  // Ancillary chunks are kept only up to the input's own size, so a hostile text or
  // profile chunk cannot make the decoder hold more than the data it was given.
  if (spng_set_image_limits(ctx, limits.max_side, limits.max_side) != 0 ||
      spng_set_chunk_limits(ctx, png.size(), png.size()) != 0 ||
      spng_set_png_buffer(ctx, png.data(), png.size()) != 0) {
    return std::nullopt;
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0) return std::nullopt;
  // Repeated on the header as the library parsed it, since these values, not the earlier ones,
  // size the buffer.
  if (!within_limits(ImageSize{ihdr.width, ihdr.height}, limits)) return std::nullopt;

  std::size_t length = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &length) != 0) return std::nullopt;
  if (length != std::size_t{ihdr.width} * ihdr.height * 4) return std::nullopt;

  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(length);
  // SPNG_DECODE_TRNS applies a tRNS chunk, so transparency stored outside an alpha channel also
  // reaches the alpha bytes.
  if (spng_decode_image(ctx, image.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return image;
}

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return {};
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) return {};

  Context context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) return {};
  spng_ctx* ctx = context.get();
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  // Eight bits with truecolour and alpha is the layout of RgbaImage, so SPNG_FMT_PNG below can
  // take the pixels unconverted.
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
      spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1) != 0 ||
      spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL) != 0 ||
      spng_set_ihdr(ctx, &ihdr) != 0) {
    return {};
  }
  if (spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  std::size_t length = 0;
  int error = 0;
  // The library hands ownership of this malloc'ed buffer to the caller, so freeing the context
  // does not release it. It is copied into the vector and then freed here.
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  if (buffer == nullptr || error != 0) {
    std::free(buffer);
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(buffer);
  return out;
}

}  // namespace quorvelin::platform
