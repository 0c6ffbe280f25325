// Clipboard traffic between this process and other X clients (xclip, the test client).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clipboard_test_support.hpp"
#include "platform/clipboard.hpp"
#include "platform/codecs/bmp_codec.hpp"
#include "platform/codecs/png_codec.hpp"

namespace quorvelin::platform {
namespace {

using namespace clipboard_test;
using Status = ClipboardImage::Status;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string png_text(const RgbaImage& image) {
  return as_string(encode_png(image));
}

// When our writer took the clipboard, as it answers TIMESTAMP to another program (xclip
// prints the number).
xcb_timestamp_t our_ownership_time() {
  auto answer = xclip_paste("TIMESTAMP");
  if (answer.status != 0 || answer.out.empty()) return XCB_CURRENT_TIME;
  return static_cast<xcb_timestamp_t>(std::stoul(answer.out));
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    reader = ClipboardReader::connect();
    ASSERT_NE(reader, nullptr);
  }

  // Our writer, as the item operations use it.
  ClipboardWriter& writer() {
    ClipboardWriter* instance = ClipboardWriter::instance();
    EXPECT_NE(instance, nullptr);
    return *instance;
  }

  std::unique_ptr<ClipboardReader> reader;
};

TEST_F(Clipboard, TextFromAnotherProgram) {
  struct Case {
    const char* name;
    std::string data;
    std::string target;
    std::string expected;
  };
  const Case cases[] = {
      {"UTF-8", "Olá, mundo ✓ 😀\n", "UTF8_STRING", "Olá, mundo ✓ 😀\n"},
      {"text/plain UTF-8", "ação", "text/plain;charset=utf-8", "ação"},
      {"Latin-1 STRING", "caf\xE9 \xE0 la cr\xE8me", "STRING", "café à la crème"},
      {"cut at the first NUL", std::string("before\0after", 12), "UTF8_STRING", "before"},
      {"ill-formed UTF-8",
       "a\xFF"
       "b\xC3",
       "UTF8_STRING",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"empty", "", "UTF8_STRING", ""},
  };
  for (const auto& c : cases) {
    xclip_copy(c.data, c.target);
    auto text = reader->read_text();
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(*text, c.expected) << c.name;
    // A text is no image.
    EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none) << c.name;
  }
}

TEST_F(Clipboard, LongTextsAreReadWholeOrCutShortForACaller) {
  // Several MB arrive in pieces (INCR).
  std::string big;
  for (int i = 0; big.size() < 5'000'000; ++i) big += "linha " + std::to_string(i) + " ção\n";
  xclip_copy(big);
  auto whole = reader->read_text();
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, big);

  // A caller that drops texts over 2,000,000 bytes learns that this one is longer.
  auto cut = reader->read_text_up_to(2'000'000);
  ASSERT_TRUE(cut);
  EXPECT_GT(cut->size(), 2'000'000u);
  EXPECT_LT(cut->size(), big.size());

  // A NUL inside the limit still cuts the text to its exact beginning.
  std::string with_nul = std::string(1'500'000, 'x') + '\0' + std::string(1'500'000, 'y');
  xclip_copy(with_nul);
  auto before_nul = reader->read_text_up_to(2'000'000);
  ASSERT_TRUE(before_nul);
  EXPECT_EQ(*before_nul, std::string(1'500'000, 'x'));

  std::string exact(2'000'000, 'z');
  xclip_copy(exact);
  auto at_limit = reader->read_text_up_to(2'000'000);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(*at_limit, exact);
}

TEST_F(Clipboard, PngFromAnotherProgram) {
  const RgbaImage image = pattern_image(64, 48);
  xclip_copy(png_text(image), "image/png");
  auto read = reader->read_image(ImageLimits{});
  ASSERT_EQ(read.status, Status::image);
  EXPECT_EQ(read.image.width, 64u);
  EXPECT_EQ(read.image.height, 48u);
  EXPECT_EQ(read.image.pixels, image.pixels);
  EXPECT_FALSE(reader->read_text());  // the owner offers no text
}

TEST_F(Clipboard, LargePngArrivesInPieces) {
  const RgbaImage image = noise_image(1200, 1100);  // about 5 MB that do not compress
  xclip_copy(png_text(image), "image/png");
  auto read = reader->read_image(ImageLimits{});
  ASSERT_EQ(read.status, Status::image);
  EXPECT_EQ(read.image.pixels, image.pixels);
}

TEST_F(Clipboard, BitmapWhenThereIsNoPng) {
  const RgbaImage image = pattern_image(33, 17);
  TestClient owner({"own-clipboard", "image/bmp=" + temp_file(as_string(encode_bmp(image))),
                    "UTF8_STRING=" + temp_file("beside the bitmap")});
  ASSERT_EQ(owner.next_line(), "ready");
  auto read = reader->read_image(ImageLimits{});
  ASSERT_EQ(read.status, Status::image);
  EXPECT_EQ(read.image.pixels, image.pixels);

  EXPECT_EQ(reader->read_image(ImageLimits{32, 32000000}).status, Status::over_limits);
}

TEST_F(Clipboard, ImagesArriveInSmallPiecesToo) {
  const RgbaImage image = pattern_image(100, 90);
  TestClient owner(
      {"own-clipboard", "--incr", "4096", "image/bmp=" + temp_file(as_string(encode_bmp(image)))});
  ASSERT_EQ(owner.next_line(), "ready");
  auto read = reader->read_image(ImageLimits{});
  ASSERT_EQ(read.status, Status::image);
  EXPECT_EQ(read.image.pixels, image.pixels);
}

TEST_F(Clipboard, BrokenBitmapGivesNone) {
  auto bmp = as_string(encode_bmp(pattern_image(20, 20)));
  bmp.resize(bmp.size() - 1);
  TestClient owner({"own-clipboard", "image/bmp=" + temp_file(bmp)});
  ASSERT_EQ(owner.next_line(), "ready");
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none);
}

TEST_F(Clipboard, CorruptPngGivesNoImageButLeavesTheTextReadable) {
  std::string corrupt = png_text(pattern_image(40, 40));
  corrupt.resize(corrupt.size() / 2);
  const RgbaImage other = pattern_image(8, 8);
  TestClient owner({"own-clipboard", "image/png=" + temp_file(corrupt),
                    "image/bmp=" + temp_file(as_string(encode_bmp(other))),
                    "UTF8_STRING=" + temp_file("texto ao lado")});
  ASSERT_EQ(owner.next_line(), "ready");
  // The bitmap beside it is not tried.
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none);
  EXPECT_EQ(reader->read_text(), "texto ao lado");
}

TEST_F(Clipboard, OversizedImagesAreRefusedFromTheirHeader) {
  // A small PNG whose header declares 60,000 x 60,000 pixels, with a few MB of data after
  // it, which therefore arrives in pieces that are never all read.
  std::string declared = png_text(pattern_image(4, 4));
  auto patch = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) declared[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  patch(16, 60000);
  patch(20, 60000);
  declared += std::string(4'000'000, '\x42');
  xclip_copy(declared, "image/png");
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::over_limits);
  {
    // Only the piece that holds the header is ever taken; the owner is left waiting, not
    // disturbed.
    TestClient owner({"own-clipboard", "--incr", "65536", "image/png=" + temp_file(declared)});
    ASSERT_EQ(owner.next_line(), "ready");
    EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::over_limits);
    EXPECT_EQ(owner.next_line(), "piece");
    EXPECT_EQ(owner.next_line(std::chrono::milliseconds(500)), "");
  }

  // Just past the pixel-buffer limit, and just past the side limit, through both formats.
  const RgbaImage image = pattern_image(40, 20);
  xclip_copy(png_text(image), "image/png");
  EXPECT_EQ(reader->read_image(ImageLimits{40, 40 * 20 * 4}).status, Status::image);
  EXPECT_EQ(reader->read_image(ImageLimits{40, 40 * 20 * 4 - 1}).status, Status::over_limits);
  EXPECT_EQ(reader->read_image(ImageLimits{39, 40 * 20 * 4}).status, Status::over_limits);

  TestClient owner({"own-clipboard", "image/bmp=" + temp_file(as_string(encode_bmp(image)))});
  ASSERT_EQ(owner.next_line(), "ready");
  EXPECT_EQ(reader->read_image(ImageLimits{40, 40 * 20 * 4}).status, Status::image);
  EXPECT_EQ(reader->read_image(ImageLimits{40, 40 * 20 * 4 - 1}).status, Status::over_limits);
}

TEST_F(Clipboard, AnOwnerThatSendsSlowlyIsWaitedForPieceByPiece) {
  // Each piece 1.5 s after it was asked for: the whole transfer takes longer than the wait
  // for any one piece.
  std::string text;
  for (int i = 0; text.size() < 12'000; ++i) text += "pedaço " + std::to_string(i) + "\n";
  TestClient owner({"own-clipboard", "--incr", "4096", "--piece-delay", "1500",
                    "UTF8_STRING=" + temp_file(text)});
  ASSERT_EQ(owner.next_line(), "ready");
  EXPECT_EQ(reader->read_text(), text);
}

TEST_F(Clipboard, OwnerThatNeverAnswersCountsAsBusyAndIsAskedOnce) {
  {
    TestClient owner({"own-clipboard", "--hang", "--report-requests",
                      "UTF8_STRING=" + temp_file("never served")});
    ASSERT_EQ(owner.next_line(), "ready");
    // The image read and the text read of one change, as capture makes them.
    const ClipboardChange change{clipboard_owner(), XCB_CURRENT_TIME, [] { return false; }};
    EXPECT_EQ(reader->read_image(ImageLimits{}, change).status, Status::none);
    EXPECT_FALSE(reader->read_text_up_to(2'000'000, change));
    EXPECT_EQ(owner.next_line(), "asked TARGETS");
    EXPECT_EQ(owner.next_line(std::chrono::milliseconds(300)), "");
  }
  // The same reader goes on with the next owner.
  xclip_copy("depois do silêncio");
  EXPECT_EQ(reader->read_text(), "depois do silêncio");
}

TEST_F(Clipboard, NoOwnerGivesNothing) {
  {
    TestClient owner({"own-clipboard", "UTF8_STRING=" + temp_file("going away")});
    ASSERT_EQ(owner.next_line(), "ready");
    EXPECT_EQ(reader->read_text(), "going away");
  }
  // On X11 the content goes with its owner.
  for (int i = 0; i < 200 && clipboard_owner() != XCB_WINDOW_NONE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(clipboard_owner(), xcb_window_t{XCB_WINDOW_NONE});
  EXPECT_FALSE(reader->read_text());
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none);
}

TEST_F(Clipboard, OurTextIsReadByOtherPrograms) {
  ASSERT_TRUE(writer().write_text("Olá, área de transferência"));
  auto pasted = xclip_paste("UTF8_STRING");
  EXPECT_EQ(pasted.status, 0);
  EXPECT_EQ(pasted.out, "Olá, área de transferência");
  EXPECT_EQ(xclip_paste("text/plain;charset=utf-8").out, "Olá, área de transferência");
  EXPECT_EQ(xclip_paste("STRING").out, "Ol\xE1, \xE1rea de transfer\xEAncia");

  auto targets = xclip_paste("TARGETS").out;
  for (const char* name :
       {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
    EXPECT_NE(targets.find(std::string(name) + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(targets.find("image/png"), std::string::npos);
  EXPECT_NE(xclip_paste("image/png").status, 0);

  // Outside Latin-1 there is no STRING.
  ASSERT_TRUE(writer().write_text("€ 5"));
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "€ 5");
  EXPECT_NE(xclip_paste("STRING").status, 0);
}

TEST_F(Clipboard, OurImageIsReadByOtherProgramsAsPngAndBitmap) {
  const RgbaImage image = pattern_image(50, 30);
  ASSERT_TRUE(writer().write_image(image));
  auto png = xclip_paste("image/png");
  ASSERT_EQ(png.status, 0);
  auto from_png = decode_png(bytes_of(png.out), ImageLimits{});
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->pixels, image.pixels);

  auto bmp = xclip_paste("image/bmp");
  ASSERT_EQ(bmp.status, 0);
  auto from_bmp = decode_bmp(bytes_of(bmp.out), ImageLimits{});
  ASSERT_TRUE(from_bmp);
  EXPECT_EQ(from_bmp->pixels, image.pixels);
  EXPECT_NE(xclip_paste("UTF8_STRING").status, 0);
}

TEST_F(Clipboard, ImageWrittenWithItsStoredPngServesThoseBytes) {
  const RgbaImage image = pattern_image(20, 10);
  // Another encoder's bytes for the same pixels, as a stored image may hold.
  auto stored = run_program({"convert", "-size", "20x10", "-depth", "8", "rgba:-", "png:-"},
                            as_string(image.pixels));
  ASSERT_EQ(stored.status, 0);
  ASSERT_NE(stored.out, png_text(image));
  ASSERT_TRUE(writer().write_image_encoded(image, bytes_of(stored.out)));
  EXPECT_EQ(xclip_paste("image/png").out, stored.out);
  auto from_bmp = decode_bmp(bytes_of(xclip_paste("image/bmp").out), ImageLimits{});
  ASSERT_TRUE(from_bmp);
  EXPECT_EQ(from_bmp->pixels, image.pixels);

  // Bytes that are not a PNG of this size are not served: the pixels are encoded anew.
  ASSERT_TRUE(writer().write_image_encoded(image, bytes_of("not a png")));
  auto from_png = decode_png(bytes_of(xclip_paste("image/png").out), ImageLimits{});
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->pixels, image.pixels);
}

TEST_F(Clipboard, LargeWritesGoOutInPieces) {
  std::string big;
  for (int i = 0; big.size() < 6'000'000; ++i) big += "item " + std::to_string(i) + "\n";
  ASSERT_TRUE(writer().write_text(big));
  auto pasted = xclip_paste("UTF8_STRING");
  EXPECT_EQ(pasted.status, 0);
  EXPECT_TRUE(pasted.out == big) << pasted.out.size();

  const RgbaImage image = noise_image(1100, 1000);
  ASSERT_TRUE(writer().write_image(image));
  auto png = xclip_paste("image/png");
  auto from_png = decode_png(bytes_of(png.out), ImageLimits{});
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->pixels, image.pixels);
  auto bmp = xclip_paste("image/bmp");
  auto from_bmp = decode_bmp(bytes_of(bmp.out), ImageLimits{});
  ASSERT_TRUE(from_bmp);
  EXPECT_EQ(from_bmp->pixels, image.pixels);
}

TEST_F(Clipboard, OurOwnContentIsReadInProcess) {
  ASSERT_TRUE(writer().write_text("nosso texto"));
  EXPECT_EQ(reader->read_text(), "nosso texto");
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none);

  const RgbaImage image = pattern_image(12, 9);
  ASSERT_TRUE(writer().write_image(image));
  auto read = reader->read_image(ImageLimits{});
  ASSERT_EQ(read.status, Status::image);
  EXPECT_EQ(read.image.pixels, image.pixels);
  EXPECT_EQ(reader->read_image(ImageLimits{11, 32000000}).status, Status::over_limits);
  EXPECT_FALSE(reader->read_text());

  // Once another program takes the clipboard, its content is read, not our old copy.
  xclip_copy("de outro programa");
  EXPECT_EQ(reader->read_text(), "de outro programa");
  EXPECT_EQ(reader->read_image(ImageLimits{}).status, Status::none);

  // And we can take it back.
  ASSERT_TRUE(writer().write_text("de volta"));
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "de volta");
}

TEST_F(Clipboard, WritesFromAnotherThreadWhileReadsGoOn) {
  // Writes never need the thread that asks for them to serve anything.
  std::thread worker([&] { EXPECT_TRUE(writer().write_text("do pool")); });
  worker.join();
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "do pool");
  auto other_reader = ClipboardReader::connect();
  std::optional<std::string> from_thread;
  std::thread([&] { from_thread = other_reader->read_text(); }).join();
  EXPECT_EQ(from_thread, "do pool");
}

TEST_F(Clipboard, WatcherHandsOverEachChangeOfOwnerOnceAndInOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  bool ready = false;
  std::stop_source stop;

  std::thread watcher([&] {
    auto watcher_reader = ClipboardReader::connect();
    WatchOptions options;
    options.stop = stop.get_token();
    options.on_ready = [&] {
      std::lock_guard lock(mutex);
      ready = true;
      changed.notify_all();
    };
    bool started = watch_clipboard(
        [&](const ClipboardChange& change) {
          // Each change is read on the watching thread, as capture does.
          auto text = watcher_reader->read_text_up_to(1000, change);
          std::lock_guard lock(mutex);
          seen.push_back(text.value_or("<none>"));
          changed.notify_all();
        },
        options);
    EXPECT_TRUE(started);
  });
  auto wait_for = [&](auto predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), predicate);
  };
  ASSERT_TRUE(wait_for([&] { return ready; }));

  xclip_copy("um");
  ASSERT_TRUE(wait_for([&] { return seen.size() == 1; }));
  ASSERT_TRUE(writer().write_text("dois"));
  ASSERT_TRUE(wait_for([&] { return seen.size() == 2; }));
  {
    TestClient owner({"own-clipboard", "UTF8_STRING=" + temp_file("três")});
    ASSERT_EQ(owner.next_line(), "ready");
    ASSERT_TRUE(wait_for([&] { return seen.size() == 3; }));
  }
  // The tool ended, and with it its ownership: no owner, nothing to hand over. Then two
  // writes back to back, each a change of its own.
  for (int i = 0; i < 200 && clipboard_owner() != XCB_WINDOW_NONE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(writer().write_text("cinco"));
  ASSERT_TRUE(writer().write_text("seis"));
  ASSERT_TRUE(wait_for([&] { return seen.size() > 3 && seen.back() == "seis"; }));
  xclip_copy("sete");
  ASSERT_TRUE(wait_for([&] { return seen.back() == "sete"; }));

  stop.request_stop();
  watcher.join();
  std::lock_guard lock(mutex);
  ASSERT_GE(seen.size(), 5u);
  ASSERT_LE(seen.size(), 6u);
  EXPECT_EQ(seen[0], "um");
  EXPECT_EQ(seen[1], "dois");
  EXPECT_EQ(seen[2], "três");
  // The first of the two writes was handed over only if it came alone; once the second was
  // there, reading the first answers nothing rather than the second's text.
  if (seen.size() == 6) {
    EXPECT_TRUE(seen[3] == "cinco" || seen[3] == "<none>") << seen[3];
  }
  EXPECT_EQ(seen[seen.size() - 2], "seis");
}

TEST_F(Clipboard, AReadForOneChangeNeverTakesALaterOwnersContent) {
  const auto never = [] { return false; };
  {
    // The owner goes silent; while the read waits for it, another program copies, and the
    // read stops waiting once it is told (the watch tells it so).
    TestClient silent({"own-clipboard", "--hang", "UTF8_STRING=" + temp_file("nunca servido")});
    ASSERT_EQ(silent.next_line(), "ready");
    const xcb_window_t silent_owner = clipboard_owner();
    const ClipboardChange change{silent_owner, XCB_CURRENT_TIME,
                                 [silent_owner] { return clipboard_owner() != silent_owner; }};
    std::thread later([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      xclip_copy("de um dono posterior");
    });
    EXPECT_FALSE(reader->read_text_up_to(2'000'000, change));
    later.join();
    EXPECT_EQ(reader->read_image(ImageLimits{}, change).status, Status::none);
  }
  // The later owner is read for its own change, and only while no later one was seen.
  const ClipboardChange its_own{clipboard_owner(), XCB_CURRENT_TIME, never};
  EXPECT_EQ(reader->read_text_up_to(2'000'000, its_own), "de um dono posterior");
  const ClipboardChange superseded{clipboard_owner(), XCB_CURRENT_TIME, [] { return true; }};
  EXPECT_FALSE(reader->read_text_up_to(2'000'000, superseded));

  // Our own window, written twice: the first write's change finds its content gone.
  ASSERT_TRUE(writer().write_text("primeira escrita"));
  const xcb_window_t ours = clipboard_owner();
  const xcb_timestamp_t first = our_ownership_time();
  ASSERT_NE(first, xcb_timestamp_t{XCB_CURRENT_TIME});
  ASSERT_TRUE(writer().write_text("segunda escrita"));
  EXPECT_FALSE(reader->read_text_up_to(2'000'000, ClipboardChange{ours, first, never}));
  EXPECT_EQ(reader->read_text_up_to(2'000'000, ClipboardChange{ours, our_ownership_time(), never}),
            "segunda escrita");
}

TEST_F(Clipboard, HandOverToAClipboardManager) {
  ASSERT_TRUE(writer().write_text("guardado"));
  // No manager running: nothing to hand over to.
  EXPECT_FALSE(hand_clipboard_to_manager(300));

  TestClient manager({"clipboard-manager"});
  ASSERT_EQ(manager.next_line(), "ready");
  const xcb_window_t ours = clipboard_owner();
  EXPECT_TRUE(hand_clipboard_to_manager(2000));
  ASSERT_EQ(manager.next_line(), "saved");
  // The manager now owns the clipboard with what it saved from us.
  ASSERT_TRUE(wait_for_new_owner(ours));
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "guardado");
  EXPECT_EQ(reader->read_text(), "guardado");
  EXPECT_FALSE(hand_clipboard_to_manager(300));  // we own nothing any more
}

}  // namespace
}  // namespace quorvelin::platform
