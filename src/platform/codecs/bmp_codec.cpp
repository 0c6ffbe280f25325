/*
 * Converts between BMP files and top-down 8-bit RGBA images. read_layout checks the leading header
 * fields for both bmp_dimensions, which needs just the size, and decode_bmp, which goes on to
 * check the limits, format, masks and row data before it allocates pixels. Colour masks become
 * Channel values that extract and scale the components of 32-bit pixels, while 24-bit pixels are
 * copied byte by byte. encode_bmp writes a single fixed layout that decode_bmp can read back.
 */
#include "platform/codecs/bmp_codec.hpp"

#include <bit>
#include <cstring>

namespace quorvelin::platform {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

std::uint16_t read16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

// Does no bounds check; callers must have made sure that four bytes exist at the offset.
std::uint32_t read32(std::span<const std::uint8_t> data, std::size_t at) {
  return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) |
         (std::uint32_t{data[at + 2]} << 16) | (std::uint32_t{data[at + 3]} << 24);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool known_header_size(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// One colour channel of a BI_BITFIELDS mask: a run of set bits, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // A zero mask is valid and means the channel is absent. After shifting, a single run of bits is
  // one less than a power of two, so max & (max + 1) is zero. Mask 0xF800 gives shift 11 and max
  // 31; mask 0x0500 gives max 5, and 5 & 6 is 4, so it is refused.
  static std::optional<Channel> from_mask(std::uint32_t mask) {
    Channel channel;
    if (mask == 0) return channel;
    channel.mask = mask;
    channel.shift = std::countr_zero(mask);
    channel.max = mask >> channel.shift;
    if ((channel.max & (channel.max + 1)) != 0) return std::nullopt;  // not one run of bits
    return channel;
  }

  std::uint8_t value(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    std::uint32_t raw = (pixel & mask) >> shift;
    // Rounds to the nearest value. With max 31, raw 16 gives (4080 + 15) / 31 = 132. The product
    // needs 64 bits because a wide mask can make raw as large as 32 bits allow.
    return static_cast<std::uint8_t>((std::uint64_t{raw} * 255 + max / 2) / max);
  }
};

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t header_size = 0;
  std::uint32_t pixel_offset = 0;
};

// The file header and the information header's fixed fields, each checked against the
// data length.
std::optional<Layout> read_layout(std::span<const std::uint8_t> bmp) {
  // 30 bytes reach past the height field, which ends at byte 26, so the reads below stay inside
  // the data. This lets the size be known before the whole header has arrived.
  if (bmp.size() < kFileHeaderSize + 16) return std::nullopt;
  if (bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
  Layout layout;
  layout.pixel_offset = read32(bmp, 10);
  layout.header_size = read32(bmp, 14);
  if (!known_header_size(layout.header_size)) return std::nullopt;
  auto width = static_cast<std::int32_t>(read32(bmp, 18));
  auto height = static_cast<std::int32_t>(read32(bmp, 22));
  // INT32_MIN has no positive counterpart, so negating it below would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  layout.width = static_cast<std::uint32_t>(width);
  layout.top_down = height < 0;
  layout.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  return layout;
}

}  // namespace

std::optional<ImageSize> bmp_dimensions(std::span<const std::uint8_t> bmp) {
  auto layout = read_layout(bmp);
  if (!layout) return std::nullopt;
  return ImageSize{layout->width, layout->height};
}

std::optional<RgbaImage> decode_bmp(std::span<const std::uint8_t> bmp, const ImageLimits& limits) {
  auto found = read_layout(bmp);
  if (!found) return std::nullopt;
  Layout layout = *found;
  // Checked before the rest of the header, so an oversized image costs neither allocation nor
  // conversion.
  if (!within_limits(ImageSize{layout.width, layout.height}, limits)) return std::nullopt;

  const std::size_t header_end = kFileHeaderSize + layout.header_size;
  if (bmp.size() < header_end) return std::nullopt;
  if (read16(bmp, 26) != 1) return std::nullopt;  // planes
  layout.bits = read16(bmp, 28);
  layout.compression = read32(bmp, 30);
  if (layout.bits != 24 && layout.bits != 32) return std::nullopt;

  std::optional<Channel> red, green, blue, alpha;
  // The first byte where pixels may begin. It moves 12 bytes further when three masks follow a
  // 40-byte header, from 54 to 66.
  std::size_t masks_end = header_end;
  if (layout.compression == kBiRgb) {
    if (layout.bits == 32) {
      red = Channel::from_mask(0x00FF0000);
      green = Channel::from_mask(0x0000FF00);
      blue = Channel::from_mask(0x000000FF);
      alpha = Channel::from_mask(0xFF000000);
    }
  } else if (layout.compression == kBiBitfields && layout.bits == 32) {
    // A 40-byte header keeps the three masks after itself; later versions inside.
    std::size_t masks_at = kFileHeaderSize + 40;
    if (layout.header_size == 40) {
      masks_end = masks_at + 12;
      if (bmp.size() < masks_end) return std::nullopt;
    }
    red = Channel::from_mask(read32(bmp, masks_at));
    green = Channel::from_mask(read32(bmp, masks_at + 4));
    blue = Channel::from_mask(read32(bmp, masks_at + 8));
    // Headers of 40 and 52 bytes have no alpha mask, so the channel is absent and the pixels come
    // out opaque.
    alpha = Channel::from_mask(layout.header_size >= 56 ? read32(bmp, masks_at + 12) : 0);
    if (!red || !green || !blue || !alpha) return std::nullopt;
    if (red->mask == 0 && green->mask == 0 && blue->mask == 0) return std::nullopt;
  } else {
    return std::nullopt;
  }

  // Rows are padded to a multiple of four bytes. Three 24-bit pixels take 9 bytes, and (72 + 31) /
  // 32 * 4 gives a stride of 12.
  const std::uint64_t stride = (std::uint64_t{layout.width} * layout.bits + 31) / 32 * 4;
  const std::uint64_t rows_size = stride * layout.height;
  // The upper bound also protects the next line, where the unsigned subtraction would wrap if the
  // offset lay past the end.
  if (layout.pixel_offset < masks_end || layout.pixel_offset > bmp.size()) return std::nullopt;
  if (rows_size > bmp.size() - layout.pixel_offset) return std::nullopt;

  RgbaImage image;
  image.width = layout.width;
  image.height = layout.height;
  // Sized only after the row data is known to be present, so a short file with a large declared
  // size fails before this allocation.
  image.pixels.resize(std::size_t{layout.width} * layout.height * 4);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    // Output rows always run top-down, so for a bottom-up file of height 3, output row 0 comes
    // from stored row 2.
    const std::uint32_t source_row = layout.top_down ? y : layout.height - 1 - y;
    const std::uint8_t* row = bmp.data() + layout.pixel_offset + stride * source_row;
    std::uint8_t* out = image.pixels.data() + std::size_t{y} * layout.width * 4;
    for (std::uint32_t x = 0; x < layout.width; ++x, out += 4) {
      if (layout.bits == 24) {
        const std::uint8_t* p = row + std::size_t{x} * 3;
        // Stored bytes run blue, green, red, so the first and third are swapped.
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = 255;
        continue;
      }
      const std::uint8_t* p = row + std::size_t{x} * 4;
      std::uint32_t pixel = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                            (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
      out[0] = red->value(pixel);
      out[1] = green->value(pixel);
      out[2] = blue->value(pixel);
      out[3] = alpha->mask == 0 ? 255 : alpha->value(pixel);
      any_alpha = any_alpha || out[3] != 0;
    }
  }
  if (layout.bits == 32 && !any_alpha) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  }
  return image;
}

std::vector<std::uint8_t> encode_bmp(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return {};
  const std::uint64_t pixel_bytes = std::uint64_t{image.width} * image.height * 4;
  if (image.pixels.size() != pixel_bytes) return {};
  constexpr std::uint32_t kV5HeaderSize = 124;
  constexpr std::uint32_t kOffset = kFileHeaderSize + kV5HeaderSize;
  // The size fields of the file are 32 bits wide, and width and height are read back as signed
  // numbers.
  if (pixel_bytes > UINT32_MAX - kOffset || image.width > INT32_MAX || image.height > INT32_MAX) {
    return {};
  }

  std::vector<std::uint8_t> out;
  out.reserve(kOffset + pixel_bytes);
  out.push_back('B');
  out.push_back('M');
  // Whole file size: a 2 by 1 image has 8 pixel bytes and gives 138 + 8 = 146.
  put32(out, static_cast<std::uint32_t>(kOffset + pixel_bytes));
  put32(out, 0);  // two reserved words
  put32(out, kOffset);

  put32(out, kV5HeaderSize);
  put32(out, image.width);
  put32(out, image.height);  // positive: rows run bottom-up
  put16(out, 1);             // planes
  put16(out, 32);            // bits per pixel
  put32(out, kBiBitfields);
  put32(out, static_cast<std::uint32_t>(pixel_bytes));
  put32(out, 0);  // horizontal resolution
  put32(out, 0);  // vertical resolution
  put32(out, 0);  // colours used
  put32(out, 0);  // colours important
  put32(out, 0x00FF0000);
  put32(out, 0x0000FF00);
  put32(out, 0x000000FF);
  put32(out, 0xFF000000);
  put32(out, 0x73524742);                         // LCS_sRGB
  for (int i = 0; i < 9 + 3; ++i) put32(out, 0);  // endpoints, then red/green/blue gamma
  put32(out, 4);                                  // LCS_GM_IMAGES
  put32(out, 0);                                  // profile data
  put32(out, 0);                                  // profile size
  put32(out, 0);                                  // reserved

  // The test runs before the decrement, so y goes from height - 1 down to 0 without wrapping
  // inside the loop. At four bytes per pixel the rows need no padding.
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x, row += 4) {
      // Byte order blue, green, red, alpha matches the masks above when a pixel is read as a
      // little-endian number.
      out.push_back(row[2]);
      out.push_back(row[1]);
      out.push_back(row[0]);
      out.push_back(row[3]);
    }
  }
  return out;
}

}  // namespace quorvelin::platform
