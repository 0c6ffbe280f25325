#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/clipboard.hpp"
#include "platform/codecs/bmp_codec.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/codecs/text_encoding.hpp"
#include "platform/x11/clip_connection.hpp"
#include "platform/x11/clip_transfer.hpp"
#include "platform/x11/clipboard_owner.hpp"

namespace quorvelin::platform {
namespace {

using clip::Transfer;
using Outcome = clip::Transfer::Outcome;

// A conversion that times out counts as a busy clipboard, tried again up to 6 attempts 5 ms
// apart, but never by asking the same owner again: an owner that let the wait for its answer
// run out may still be making it, and another request would only queue behind the first.
constexpr int kAttempts = 6;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr std::size_t kMaxTargetsBytes = 64 * 1024;

// The most a PNG within the limits may take: 16-bit samples stored uncompressed are twice
// the RGBA size, with room for filter bytes, chunk framing and metadata.
std::size_t png_transfer_cap(const ImageLimits& limits) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(limits.max_rgba_bytes * 2 + (16u << 20), SIZE_MAX / 2));
}

// Rows of 24 or 32 bits take at most 4 bytes a pixel, plus headers, masks and a gap before
// the rows.
std::size_t bmp_transfer_cap(const ImageLimits& limits) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(limits.max_rgba_bytes + (1u << 20), SIZE_MAX / 2));
}

struct ReaderAtoms {
  xcb_atom_t clipboard, targets, utf8_string, text_plain_utf8, image_png, image_bmp;
  clip::TransferAtoms transfer;

  static ReaderAtoms intern(clip::Connection& connection) {
    auto a = connection.intern({"CLIPBOARD", "TARGETS", "UTF8_STRING", "text/plain;charset=utf-8",
                                "image/png", "image/bmp", "INCR", "QUORVELIN_TRANSFER"});
    return {a[0], a[1], a[2], a[3], a[4], a[5], {a[6], a[7]}};
  }
};

// One owner of the clipboard since one time, and what it told us: read once for a change,
// whose image and text reads ask one owner for its targets once.
struct OwnerMemory {
  xcb_window_t owner = XCB_WINDOW_NONE;
  xcb_timestamp_t since = XCB_CURRENT_TIME;
  // Its answer about the targets, once it came (a list, or none when it gives no list).
  std::optional<std::optional<std::vector<xcb_atom_t>>> targets;
  // A wait for its answer ran out: it is not asked again.
  bool silent = false;

  OwnerMemory& about(xcb_window_t other_owner, xcb_timestamp_t other_since) {
    if (other_owner != owner || other_since != since) {
      *this = OwnerMemory{};
      owner = other_owner;
      since = other_since;
    }
    return *this;
  }
};

// How one read asks the owner: at the change's time, giving up once the change is gone.
struct Asking {
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  std::function<bool()> gone;
  OwnerMemory& memory;
};

class Reader final : public ClipboardReader {
 public:
  explicit Reader(std::unique_ptr<clip::Connection> connection)
      : connection_(std::move(connection)),
        atoms_(ReaderAtoms::intern(*connection_)),
        requestor_(*connection_, atoms_.transfer) {}

  ClipboardImage read_image(const ImageLimits& limits) override { return image(limits, nullptr); }

  ClipboardImage read_image(const ImageLimits& limits, const ClipboardChange& change) override {
    return image(limits, &change);
  }

  std::optional<std::string> read_text() override { return text(kMaxTextBytes, true, nullptr); }

  std::optional<std::string> read_text_up_to(std::size_t max_bytes) override {
    return text(max_bytes, false, nullptr);
  }

  std::optional<std::string> read_text_up_to(std::size_t max_bytes,
                                             const ClipboardChange& change) override {
    return text(max_bytes, false, &change);
  }

 private:
  // Whether the clipboard still holds what the change brought (a read without a change
  // takes whatever it holds).
  static bool still_holds(const ClipboardChange* change, xcb_window_t owner) {
    if (!change) return true;
    if (owner != change->owner) return false;
    return !change->superseded || !change->superseded();
  }

  ClipboardImage image(const ImageLimits& limits, const ClipboardChange* change) {
    auto image = read(change, [&](xcb_window_t owner, Asking& asking) {
      return try_image(owner, limits, asking);
    });
    return image ? std::move(*image) : ClipboardImage{};
  }

  std::optional<std::string> text(std::size_t max_bytes, bool whole,
                                  const ClipboardChange* change) {
    auto text = read(change, [&](xcb_window_t owner, Asking& asking) {
      return try_text(owner, max_bytes, whole, asking);
    });
    if (!text) return std::nullopt;
    return std::move(*text);
  }

  // The attempts of one read. try_read answers none when the owner let a wait run out (a
  // busy clipboard); what it found is dropped when the clipboard moved on meanwhile.
  template <class TryRead>
  auto read(const ClipboardChange* change, TryRead try_read)
      -> decltype(try_read(xcb_window_t{}, std::declval<Asking&>())) {
    // A read without a change remembers nothing past itself: the owner may have copied again.
    OwnerMemory own_memory;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kRetryPause);
      const xcb_window_t owner = connection_->selection_owner(atoms_.clipboard);
      if (owner == XCB_WINDOW_NONE || !still_holds(change, owner)) return std::nullopt;
      OwnerMemory& memory = change ? changes_.about(change->owner, change->owned_since)
                                   : own_memory.about(owner, XCB_CURRENT_TIME);
      if (memory.silent) return std::nullopt;
      Asking asking{change ? change->owned_since : xcb_timestamp_t{XCB_CURRENT_TIME},
                    change ? change->superseded : std::function<bool()>{}, memory};
      auto result = try_read(owner, asking);
      if (!result) {
        memory.silent = true;
        continue;
      }
      // The owner may have changed between the look above and the conversions.
      if (change && found_something(*result) &&
          !still_holds(change, connection_->selection_owner(atoms_.clipboard))) {
        return std::nullopt;
      }
      return result;
    }
    return std::nullopt;
  }

  static bool found_something(const ClipboardImage& image) {
    return image.status != ClipboardImage::Status::none;
  }
  static bool found_something(const std::optional<std::string>& text) { return text.has_value(); }

  // The owner's targets; none when it does not list them (then every format is tried).
  struct Targets {
    bool busy = false;
    std::optional<std::vector<xcb_atom_t>> list;
    bool has(xcb_atom_t target) const {
      return !list || std::find(list->begin(), list->end(), target) != list->end();
    }
  };

  Targets read_targets(Asking& asking) {
    if (asking.memory.targets) return {false, *asking.memory.targets};
    clip::TransferOptions options = options_for(asking);
    options.max_bytes = kMaxTargetsBytes;
    Transfer transfer = convert(atoms_.targets, options);
    Targets targets;
    if (transfer.outcome == Outcome::timed_out) {
      targets.busy = true;
      return targets;
    }
    if (transfer.outcome == Outcome::complete && transfer.format == 32) {
      std::vector<xcb_atom_t> list(transfer.bytes.size() / 4);
      std::memcpy(list.data(), transfer.bytes.data(), list.size() * 4);
      targets.list = std::move(list);
    }
    asking.memory.targets = targets.list;
    return targets;
  }

  static clip::TransferOptions options_for(const Asking& asking) {
    clip::TransferOptions options;
    options.time = asking.time;
    options.give_up = asking.gone;
    return options;
  }

  Transfer convert(xcb_atom_t target, const clip::TransferOptions& options) {
    return requestor_.convert(atoms_.clipboard, target, options);
  }

  // From this owner, at this time; none: busy, try again.
  std::optional<ClipboardImage> try_image(xcb_window_t owner, const ImageLimits& limits,
                                          Asking& asking) {
    if (auto own = clip::owned_content(owner, asking.time)) return own_image(*own, limits);

    Targets targets = read_targets(asking);
    if (targets.busy) return std::nullopt;
    if (targets.has(atoms_.image_png)) {
      Converted png = converted_image(atoms_.image_png, png_transfer_cap(limits), limits, asking,
                                      png_dimensions, decode_png);
      if (png.busy) return std::nullopt;
      // A PNG that the owner lists but cannot give, or that does not decode, gives none
      // without trying the bitmap; an owner without a target list may simply lack it.
      if (!png.refused || targets.list) return std::move(png.image);
    }
    if (targets.has(atoms_.image_bmp)) {
      Converted bmp = converted_image(atoms_.image_bmp, bmp_transfer_cap(limits), limits, asking,
                                      bmp_dimensions, decode_bmp);
      if (bmp.busy) return std::nullopt;
      return std::move(bmp.image);
    }
    return ClipboardImage{};
  }

  struct Converted {
    bool busy = false;
    bool refused = false;
    ClipboardImage image;
  };

  // Converts an image target, sizing it from its header as soon as that has arrived; one
  // beyond the limits ends the transfer and is never decoded. none: busy.
  template <class Dimensions, class Decode>
  Converted converted_image(xcb_atom_t target, std::size_t cap, const ImageLimits& limits,
                            const Asking& asking, Dimensions dimensions, Decode decode) {
    bool over_limits = false;
    clip::TransferOptions options = options_for(asking);
    options.max_bytes = cap;
    options.keep_going = [&](std::span<const std::uint8_t> received) {
      auto size = dimensions(received);
      if (size && size->width > 0 && size->height > 0 && !within_limits(*size, limits)) {
        over_limits = true;
        return false;
      }
      return true;
    };
    Transfer transfer = convert(target, options);
    Converted result;
    if (over_limits) {
      result.image.status = ClipboardImage::Status::over_limits;
      return result;
    }
    if (transfer.outcome == Outcome::timed_out) {
      result.busy = true;
      return result;
    }
    result.refused = transfer.outcome == Outcome::refused;
    if (transfer.outcome != Outcome::complete) return result;
    if (auto image = decode(transfer.bytes, limits)) {
      result.image.status = ClipboardImage::Status::image;
      result.image.image = std::move(*image);
    }
    return result;
  }

  static ClipboardImage own_image(const clip::OwnedContent& own, const ImageLimits& limits) {
    if (!own.image) return {};
    if (!within_limits(ImageSize{own.image->width, own.image->height}, limits)) {
      return {ClipboardImage::Status::over_limits, {}};
    }
    return {ClipboardImage::Status::image, *own.image};
  }

  // From this owner, at this time; none: busy, try again. whole: a text beyond max_bytes
  // gives no text rather than a longer part of it.
  std::optional<std::optional<std::string>> try_text(xcb_window_t owner, std::size_t max_bytes,
                                                     bool whole, Asking& asking) {
    if (auto own = clip::owned_content(owner, asking.time)) return own->text;

    Targets targets = read_targets(asking);
    if (targets.busy) return std::nullopt;
    for (xcb_atom_t target :
         {atoms_.utf8_string, atoms_.text_plain_utf8, xcb_atom_t{XCB_ATOM_STRING}}) {
      if (!targets.has(target)) continue;
      // Converted text is never shorter than its bytes before the first NUL, so reading
      // one byte past the limit tells a text that is too long.
      std::size_t seen = 0;
      clip::TransferOptions options = options_for(asking);
      options.max_bytes = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
      options.keep_prefix = !whole;
      options.keep_going = [&](std::span<const std::uint8_t> received) {
        const bool nul = std::find(received.begin() + seen, received.end(), 0) != received.end();
        seen = received.size();
        return !nul;
      };
      Transfer transfer = convert(target, options);
      switch (transfer.outcome) {
        case Outcome::timed_out:
          return std::nullopt;
        case Outcome::refused:
          continue;
        case Outcome::too_large:
          if (whole) return std::optional<std::string>{};
          break;
        case Outcome::complete:
        case Outcome::stopped:
          break;
        case Outcome::failed:
          return std::optional<std::string>{};
      }
      std::string_view bytes(reinterpret_cast<const char*>(transfer.bytes.data()),
                             transfer.bytes.size());
      std::string text =
          target == XCB_ATOM_STRING ? latin1_to_utf8(bytes) : utf8_with_replacements(bytes);
      return std::optional<std::string>{cut_at_nul(std::move(text))};
    }
    return std::optional<std::string>{};
  }

  std::unique_ptr<clip::Connection> connection_;
  ReaderAtoms atoms_;
  clip::Requestor requestor_;
  OwnerMemory changes_;  // about the change read last
};

}  // namespace

std::unique_ptr<ClipboardReader> ClipboardReader::connect() {
  auto connection = clip::Connection::open();
  if (!connection) return nullptr;
  return std::make_unique<Reader>(std::move(connection));
}

}  // namespace quorvelin::platform
