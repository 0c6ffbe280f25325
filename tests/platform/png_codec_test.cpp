/*
 * Tests the PNG encoder and decoder through round trips, size limits and damaged input, and
 * against ImageMagick as an independent reader. Most inputs are encoded from pattern_image and
 * then altered byte by byte, so that a refusal can be traced to one cause. To declare a false size
 * without breaking the header, the tests rewrite the size fields and compute the checksum again.
 */
#include "platform/codecs/png_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "clipboard_test_support.hpp"

namespace quorvelin::platform {
namespace {

using clipboard_test::pattern_image;

// The bitwise form of the CRC that PNG uses. Subtracting the low bit from 0 gives a mask of all
// ones or all zeros, so the polynomial is applied only when that bit is set. The ASCII digits 1 to
// 9 give 0xCBF43926.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores numbers with the high byte first: 60000 is 0xEA60 and is written as 00 00 EA 60. The
// four bytes must already exist.
void put32(std::vector<std::uint8_t>& png, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A valid PNG whose IHDR then declares another size (with a correct checksum), so only the
// declared size is wrong.
std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height) {
  auto png = encode_png(pattern_image(4, 4));
  // The signature takes 8 bytes, the chunk length and type 4 each, so the width starts at 16 and
  // the height at 20.
  put32(png, 16, width);
  put32(png, 20, height);
  // The checksum covers the type and the 13 data bytes, 17 in all from offset 12, and is stored
  // right behind them at 29. It must be computed after both sizes are written.
  put32(png, 29, crc32(png.data() + 12, 17));
  return png;
}

TEST(PngCodec, RoundTripIsExactAndEncodingDeterministic) {
  // Unequal sides, so swapped width and height would show.
  const RgbaImage image = pattern_image(37, 21);
  auto png = encode_png(image);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png, encode_png(image));

  auto size = png_dimensions(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 37u);
  EXPECT_EQ(size->height, 21u);

  auto decoded = decode_png(png, ImageLimits{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 37u);
  EXPECT_EQ(decoded->height, 21u);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(PngCodec, EncodeRefusesImagesWhosePixelsDoNotFillThem) {
  EXPECT_TRUE(encode_png(RgbaImage{}).empty());
  RgbaImage short_image = pattern_image(4, 4);
  // A 4x4 image needs 64 bytes; this leaves 63.
  short_image.pixels.pop_back();
  EXPECT_TRUE(encode_png(short_image).empty());
}

TEST(PngCodec, DecodeKeepsToTheLimits) {
  // 10 x 5 pixels of 4 bytes are exactly 200 bytes.
  const auto png = encode_png(pattern_image(10, 5));
  struct Case {
    ImageLimits limits;
    bool decodes;
  };
  const Case cases[] = {
      {{10, 200}, true},   // exactly at both limits
      {{9, 200}, false},   // a side too long
      {{10, 199}, false},  // one byte too many
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_png(png, c.limits).has_value(), c.decodes)
        << c.limits.max_side << " " << c.limits.max_rgba_bytes;
  }
}

TEST(PngCodec, DeclaredSizesBeyondTheStoredLimitsAreRefusedBeforeDecoding) {
  // The default limits are those of stored images: 16,000 a side, 32,000,000 RGBA bytes.
  struct Case {
    std::uint32_t width, height;
  };
  // 16001x1 takes only 64,004 bytes, so just its side is refused. 4000x2001 has allowed sides but
  // needs 32,016,000 bytes. The bytes of 60000x60000, 14.4 billion, do not fit in 32 bits.
  for (Case c : {Case{60000, 60000}, Case{16001, 1}, Case{1, 16001}, Case{4000, 2001}}) {
    auto png = png_declaring(c.width, c.height);
    auto size = png_dimensions(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    EXPECT_FALSE(decode_png(png, ImageLimits{})) << c.width << "x" << c.height;
  }
}

TEST(PngCodec, ImageAtTheSideLimitDecodes) {
  auto decoded = decode_png(encode_png(pattern_image(16000, 1)), ImageLimits{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 16000u);
}

TEST(PngCodec, DamagedDataGivesNone) {
  const auto png = encode_png(pattern_image(30, 30));
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<std::uint8_t> flipped = png;
  flipped[png.size() / 2] ^= 0x55;  // inside the image data: its checksum no longer holds
  // 33 bytes are the signature and the whole IHDR chunk, with no image data after it.
  std::vector<std::uint8_t> header_only(png.begin(), png.begin() + 33);
  std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto* bytes : {&truncated, &flipped, &header_only, &not_png}) {
    EXPECT_FALSE(decode_png(*bytes, ImageLimits{}));
  }
  EXPECT_FALSE(png_dimensions(not_png));
  // 20 bytes end right after the width, so the height is missing. The GIF above has 28 bytes,
  // enough for both, and is refused for its signature.
  EXPECT_FALSE(png_dimensions(std::vector<std::uint8_t>(png.begin(), png.begin() + 20)));
  EXPECT_FALSE(decode_png(png_declaring(0, 4), ImageLimits{}));
}

TEST(PngCodec, DecodesWhatImageMagickWritesAsImageMagickReadsIt) {
  // Grey, palette, RGB, 16-bit and interlaced files, each compared with ImageMagick's own
  // RGBA reading of the same file.
  const std::string formats[] = {"PNG8", "PNG24", "PNG32", "PNG48", "PNG64"};
  for (const auto& format : formats) {
    for (const std::string interlace : {"None", "PNG"}) {
      const std::string path = clipboard_test::temp_file("");
      auto made = clipboard_test::run_program({"convert", "-size", "7x5", "gradient:red-blue",
                                               "-interlace", interlace, format + ":" + path});
      ASSERT_EQ(made.status, 0) << format;
      auto file = clipboard_test::run_program({"cat", path});
      auto reference = clipboard_test::run_program({"convert", path, "-depth", "8", "rgba:-"});
      ASSERT_EQ(reference.status, 0);
      std::vector<std::uint8_t> bytes(file.out.begin(), file.out.end());
      auto decoded = decode_png(bytes, ImageLimits{});
      ASSERT_TRUE(decoded) << format << " " << interlace;
      // 16-bit samples: the decoder keeps the high byte, ImageMagick rounds.
      const int tolerance = format == "PNG48" || format == "PNG64" ? 1 : 0;
      ASSERT_EQ(decoded->pixels.size(), reference.out.size()) << format;
      for (std::size_t i = 0; i < reference.out.size(); ++i) {
        // char may be signed; without the cast 0xFF would become -1.
        const int expected = static_cast<unsigned char>(reference.out[i]);
        ASSERT_NEAR(decoded->pixels[i], expected, tolerance)
            << format << " " << interlace << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace quorvelin::platform
