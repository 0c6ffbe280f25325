/*
 * Checks the BMP encoder and decoder against bytes whose every field is known. BmpFile and the put
 * helpers write small files by hand, so the decoder is tested without relying on the encoder;
 * get32 reads back what the encoder wrote. The remaining tests bend single header fields to
 * provoke refusals, set limits around an exact image size, and compare decoded pixels with those
 * ImageMagick reads from the same file. Decoded pixels are expected as red, green, blue, alpha
 * with the top row first, however the file stores them.
 */
#include "platform/codecs/bmp_codec.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clipboard_test_support.hpp"

namespace quorvelin::platform {
namespace {

using clipboard_test::pattern_image;
using Bytes = std::vector<std::uint8_t>;

// BMP fields are little-endian, so the low byte goes first. The buffer must already reach past at
// + 1, since nothing here grows it.
void put16(Bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or more
// shifted by 24 would not fit. The lower three bytes do fit in an int.
std::uint32_t get32(const Bytes& in, std::size_t at) {
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (std::uint32_t{in[at + 3]} << 24);
}

// A BMP file written field by field: a 40-byte header, masks after it for BI_BITFIELDS,
// rows from the pixel rows given top row first, stored bottom-up unless top_down.
struct BmpFile {
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // after the header
  bool top_down = false;

  // The row count comes from the argument and not from height, so a test can declare more rows
  // than it stores, or pass none and get the headers alone.
  Bytes build(const std::vector<Bytes>& rows_top_first) const {
    Bytes out(14 + 40 + masks.size() * 4, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 14, 40);
    put32(out, 18, static_cast<std::uint32_t>(width));
    // A negative height is how a BMP marks rows stored from the top down.
    put32(out, 22, static_cast<std::uint32_t>(top_down ? -height : height));
    put16(out, 26, 1);
    put16(out, 28, bits);
    put32(out, 30, compression);
    for (std::size_t i = 0; i < masks.size(); ++i) put32(out, 54 + 4 * i, masks[i]);
    // Nothing but headers and masks is in the buffer yet, so its size is the pixel offset: 54
    // without masks, 66 with three. This must run before the rows are appended.
    put32(out, 10, static_cast<std::uint32_t>(out.size()));
    // Rows are rounded up to whole 32-bit units. Three 24-bit pixels are 72 bits: (72 + 31) / 32 =
    // 3 units, or 12 bytes for 9 bytes of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    for (std::size_t r = 0; r < rows_top_first.size(); ++r) {
      const Bytes& row = rows_top_first[top_down ? r : rows_top_first.size() - 1 - r];
      Bytes padded = row;
      padded.resize(stride, 0);
      out.insert(out.end(), padded.begin(), padded.end());
    }
    // The total file size is known only once the rows are in.
    put32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
  }
};

TEST(BmpCodec, EncodedFileHasTheVersion5HeaderAndRoundTrips) {
  const RgbaImage image = pattern_image(5, 3);
  const Bytes bmp = encode_bmp(image);
  // 14 bytes of file header, 124 of information header and 60 of pixels make 198; 32-bit rows need
  // no padding.
  ASSERT_EQ(bmp.size(), 14u + 124 + 5 * 3 * 4);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(get32(bmp, 2), bmp.size());
  EXPECT_EQ(get32(bmp, 10), 138u);  // pixel offset
  EXPECT_EQ(get32(bmp, 14), 124u);  // header size
  EXPECT_EQ(get32(bmp, 18), 5u);
  EXPECT_EQ(get32(bmp, 22), 3u);  // positive height: bottom-up rows
  // The bit count is a 16-bit field, and the read also picks up the low half of the compression
  // field after it, which the mask drops.
  EXPECT_EQ(get32(bmp, 28) & 0xFFFF, 32u);
  EXPECT_EQ(get32(bmp, 30), 3u);   // BI_BITFIELDS
  EXPECT_EQ(get32(bmp, 34), 60u);  // image size
  EXPECT_EQ(get32(bmp, 54), 0x00FF0000u);
  EXPECT_EQ(get32(bmp, 58), 0x0000FF00u);
  EXPECT_EQ(get32(bmp, 62), 0x000000FFu);
  EXPECT_EQ(get32(bmp, 66), 0xFF000000u);
  EXPECT_EQ(get32(bmp, 70), 0x73524742u);  // LCS_sRGB
  EXPECT_EQ(get32(bmp, 14 + 108), 4u);     // LCS_GM_IMAGES
  // The first stored pixel is the bottom-left one, as blue, green, red, alpha.
  const std::uint8_t* bottom_left = image.pixels.data() + 2 * 5 * 4;
  // The image holds red first and the file blue first, so indices 0 and 2 trade places while green
  // and alpha stay put.
  EXPECT_EQ(bmp[138], bottom_left[2]);
  EXPECT_EQ(bmp[139], bottom_left[1]);
  EXPECT_EQ(bmp[140], bottom_left[0]);
  EXPECT_EQ(bmp[141], bottom_left[3]);

  auto decoded = decode_bmp(bmp, ImageLimits{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(BmpCodec, Decodes24BitRowsWithPaddingBothWays) {
  // Three pixels of three bytes: each row padded to 12 bytes.
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                   {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  // Each stored triple comes out reversed with an opaque alpha added: 1, 2, 3 becomes 3, 2, 1,
  // 255. Both storage orders must give this same result.
  const Bytes expected = {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
                          12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
  for (bool top_down : {false, true}) {
    BmpFile file;
    file.width = 3;
    file.top_down = top_down;
    auto decoded = decode_bmp(file.build(rows), ImageLimits{});
    ASSERT_TRUE(decoded) << top_down;
    EXPECT_EQ(decoded->pixels, expected) << top_down;
    auto size = bmp_dimensions(file.build(rows));
    ASSERT_TRUE(size);
    // The stored height is -2 in the top-down round, yet the reported size is positive.
    EXPECT_EQ(size->height, 2u);
  }
}

TEST(BmpCodec, ThirtyTwoBitAlphaIsKeptUnlessItIsZeroThroughout) {
  BmpFile file;
  file.width = 1;
  file.bits = 32;
  // One nonzero alpha anywhere makes the channel count, so the second pixel keeps its 0 and stays
  // transparent.
  auto with_alpha = decode_bmp(file.build({{1, 2, 3, 128}, {4, 5, 6, 0}}), ImageLimits{});
  ASSERT_TRUE(with_alpha);
  EXPECT_EQ(with_alpha->pixels, (Bytes{3, 2, 1, 128, 6, 5, 4, 0}));
  // With alpha zero in every pixel the channel is taken as unused, and the image comes out opaque
  // instead of invisible.
  auto unused = decode_bmp(file.build({{1, 2, 3, 0}, {4, 5, 6, 0}}), ImageLimits{});
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused->pixels, (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(BmpCodec, BitfieldMasksAfterAnInformationHeader) {
  BmpFile file;
  file.width = 1;
  file.height = 1;
  file.bits = 32;
  file.compression = 3;
  // Red in the low byte, blue in the third, green in bits 8..11 (4 bits, scaled up).
  file.masks = {0x000000FF, 0x00000F00, 0x00FF0000};
  auto decoded = decode_bmp(file.build({{0x11, 0x0A, 0x33, 0x99}}), ImageLimits{});
  ASSERT_TRUE(decoded);
  // The stored bytes read as 0x99330A11. Red is the low 0x11 and blue is 0x33; green is 0xA out of
  // 15, scaled to 10 * 255 / 15 = 170. No mask covers 0x99, so alpha is 255.
  EXPECT_EQ(decoded->pixels, (Bytes{0x11, 170, 0x33, 255}));
}

TEST(BmpCodec, MalformedHeadersGiveNone) {
  BmpFile good;
  good.width = 2;
  good.height = 2;
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  const Bytes valid = good.build(rows);
  // The unpatched file must decode, otherwise the refusals below would prove nothing about the
  // patched fields.
  ASSERT_TRUE(decode_bmp(valid, ImageLimits{}));

  // Changes one field in a copy of the valid file. Pass wide as false for 16-bit fields: a 32-bit
  // write at 26, for instance, would also clear the bit count at 28.
  auto patched = [&](std::size_t at, std::uint32_t value, bool wide = true) {
    Bytes bytes = valid;
    if (wide) {
      put32(bytes, at, value);
    } else {
      put16(bytes, at, static_cast<std::uint16_t>(value));
    }
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Declares bitfields but supplies no masks. The case built from it is cut to 8 bytes after the
  // header, where three masks need 12.
  BmpFile masks_missing = good;
  masks_missing.bits = 32;
  masks_missing.compression = 3;
  Bytes no_masks = masks_missing.build({{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}});
  BmpFile broken_mask = masks_missing;
  // The red mask has two separate runs of ones, so it cannot be turned into one shift and one
  // width.
  broken_mask.masks = {0x00FF00FF, 0x0000FF00, 0x000000FF};
  // The valid file is 54 + 2 * 8 = 70 bytes. A height of 3 would need 24 bytes of rows, and so
  // would a width of 3, whose rows pad to 12 bytes; only 16 are there.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"file header only", Bytes(valid.begin(), valid.begin() + 14)},
      {"information header cut", Bytes(valid.begin(), valid.begin() + 40)},
      {"not BM", patched(0, 0x4D42 ^ 0x0101, false)},
      {"unknown header size", patched(14, 64)},
      {"core header", patched(14, 12)},
      {"zero width", patched(18, 0)},
      {"negative width", patched(18, static_cast<std::uint32_t>(-2))},
      {"zero height", patched(22, 0)},
      {"most negative height", patched(22, 0x80000000u)},
      {"two planes", patched(26, 2, false)},
      {"8 bits", patched(28, 8, false)},
      {"16 bits", patched(28, 16, false)},
      {"run-length", patched(30, 1)},
      {"bitfields at 24 bits", patched(30, 3)},
      {"offset past the end", patched(10, static_cast<std::uint32_t>(valid.size() + 1))},
      {"offset inside the headers", patched(10, 20)},
      {"rows one byte short", Bytes(valid.begin(), valid.end() - 1)},
      {"taller than its rows", patched(22, 3)},
      {"wider than its rows", patched(18, 3)},
      {"huge and short of rows", patched(18, 15000)},
      {"masks missing", Bytes(no_masks.begin(), no_masks.begin() + 54 + 8)},
      {"mask not one run of bits",
       broken_mask.build({{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}})},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_bmp(c.bytes, ImageLimits{})) << c.name;
}

TEST(BmpCodec, DeclaredSizeIsReadBeforeAndCheckedAgainstTheLimits) {
  BmpFile file;
  file.width = 60000;
  file.height = 60000;
  file.top_down = true;
  Bytes header = file.build({});  // headers only: the rows would take 10 GB
  // Dimensions come from the headers alone, so a caller can turn down a huge image before any rows
  // exist.
  auto size = bmp_dimensions(header);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 60000u);
  EXPECT_EQ(size->height, 60000u);
  EXPECT_FALSE(within_limits(*size, ImageLimits{}));
  EXPECT_FALSE(decode_bmp(header, ImageLimits{}));

  BmpFile small;
  small.width = 4;
  small.height = 3;
  Bytes bmp = small.build({Bytes(12, 1), Bytes(12, 2), Bytes(12, 3)});
  // The first limit bounds the sides and the second the decoded buffer: 4 * 3 pixels of 4 bytes
  // are exactly 48, although the file stores only 36 bytes of rows. Both bounds are inclusive, and
  // lowering either by one refuses the same file.
  EXPECT_TRUE(decode_bmp(bmp, ImageLimits{4, 48}));
  EXPECT_FALSE(decode_bmp(bmp, ImageLimits{3, 48}));
  EXPECT_FALSE(decode_bmp(bmp, ImageLimits{4, 47}));
}

TEST(BmpCodec, DecodesWhatImageMagickWritesAsImageMagickReadsIt) {
  struct Case {
    std::string format;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"BMP3", {"-type", "TrueColor"}},  // 40-byte header, 24 bits
      {"BMP", {"-alpha", "on", "-channel", "A", "-evaluate", "set", "60%", "+channel"}},  // 32 bits
  };
  for (const auto& c : cases) {
    // The empty temporary file only reserves a path, which convert then overwrites.
    const std::string path = clipboard_test::temp_file("");
    std::vector<std::string> argv = {"convert", "-size", "7x5", "gradient:red-blue"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The format prefix picks the encoder, since the path alone does not name one. It comes last
    // because convert applies its options to the image read before them.
    argv.push_back(c.format + ":" + path);
    ASSERT_EQ(clipboard_test::run_program(argv).status, 0) << c.format;
    auto file = clipboard_test::run_program({"cat", path});
    // Raw 8-bit RGBA has the same layout as the decoded pixels, so the two can be compared byte
    // for byte.
    auto reference = clipboard_test::run_program({"convert", path, "-depth", "8", "rgba:-"});
    Bytes bytes(file.out.begin(), file.out.end());
    auto decoded = decode_bmp(bytes, ImageLimits{});
    ASSERT_TRUE(decoded) << c.format;
    EXPECT_EQ(clipboard_test::as_string(decoded->pixels), reference.out) << c.format;
  }
}

}  // namespace
}  // namespace quorvelin::platform
