// Capture end to end: a real X server, real clipboard traffic from other processes, the
// real listener and OCR worker (Tesseract behind a gate), a real database file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/app_state.hpp"
#include "clipboard/capture.hpp"
#include "clipboard/capture_events.hpp"
#include "clipboard/capture_pause.hpp"
#include "clipboard/clipboard_listener.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/ocr_worker.hpp"
#include "clipboard_test_support.hpp"
#include "gated_engine.hpp"
#include "other_application.hpp"
#include "platform/clipboard.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/desktop.hpp"
#include "platform/ocr_engine.hpp"
#include "recording_sink.hpp"
#include "rendered_image.hpp"
#include "storage/store.hpp"
#include "store_access.hpp"
#include "temp_folder.hpp"

namespace quorvelin::clipboard {
namespace {

using testing::GatedEngine;
using testing::label_arguments;
using testing::OtherApplication;
using testing::RecordingSink;
using testing::render_png;

// One capture machinery for the whole program, as in the application: its threads are
// never joined, so it is never destroyed.
struct World {
  testing::TempFolder folder;
  std::unique_ptr<storage::Store> store;
  AppState state;
  RecordingSink sink;
  OcrQueue queue;
  GatedEngine* engine = nullptr;
  std::promise<void> watching;  // kept once the listener watches the clipboard
};

World* start_world() {
  auto* world = new World();
  auto opened = storage::Store::open((world->folder.path() / "quorvelin.db").string());
  if (!opened) return nullptr;
  world->store = std::move(opened.value());
  auto engine = std::make_unique<GatedEngine>(platform::make_tesseract_engine());
  world->engine = engine.get();
  start_ocr_worker(world->queue, std::move(engine), *world->store, world->state, world->sink);
  start_clipboard_listener(*world->store, world->state, world->sink, &world->queue,
                           [world] { world->watching.set_value(); });
  return world;
}

World& world() {
  static World* the_world = start_world();
  return *the_world;
}

bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

struct StoredItem {
  std::string id, kind, content, source_app, source_title;
  std::int64_t copy_count = 0, created_at = 0, updated_at = 0;
  std::optional<std::string> ocr_status;
};

std::vector<StoredItem> stored_items() {
  std::vector<StoredItem> items;
  auto connection = test_connection(*world().store).lock();
  auto statement = connection->prepare(
      "SELECT i.id,i.kind,i.content,i.source_app,i.source_title,i.copy_count,i.created_at,"
      "i.updated_at,g.ocr_status FROM items i LEFT JOIN images g ON g.item_id=i.id "
      "ORDER BY i.rowid");
  while (statement && statement.step() == SQLITE_ROW) {
    StoredItem item{statement.column_text(0), statement.column_text(1), statement.column_text(2),
                    statement.column_text(3), statement.column_text(4), statement.column_int(5),
                    statement.column_int(6),  statement.column_int(7),  std::nullopt};
    if (!statement.column_is_null(8)) item.ocr_status = statement.column_text(8);
    items.push_back(item);
  }
  return items;
}

std::optional<StoredItem> item_with(const std::string& content, const std::string& kind = "") {
  for (auto& item : stored_items()) {
    if (item.content == content && (kind.empty() || item.kind == kind)) return item;
  }
  return std::nullopt;
}

std::vector<StoredItem> images() {
  std::vector<StoredItem> found;
  for (auto& item : stored_items()) {
    if (item.kind == "image") found.push_back(item);
  }
  return found;
}

bool marker_is_clear() {
  return !world().state.skip.armed();
}

void set_marker(const std::string& value) {
  world().state.skip.lock_for_write().arm_text(value);
}

// Captures run one at a time, in order, and each read of the clipboard consumes the
// self-write marker: a change made with a dummy marker pending has been handled (at least
// as far as its read) once the marker is gone.
::testing::AssertionResult handled(const std::function<bool()>& change) {
  static int round = 0;
  set_marker("marca pendente " + std::to_string(++round));
  if (!change()) return ::testing::AssertionFailure() << "the change could not be made";
  if (!wait_until(marker_is_clear)) {
    return ::testing::AssertionFailure() << "the listener did not handle the change";
  }
  return ::testing::AssertionSuccess();
}

// A text stored by capture: every change made before it has been handled.
::testing::AssertionResult stored_text(OtherApplication& app, const std::string& text) {
  if (app.offer_text(text) < 0) return ::testing::AssertionFailure() << "offer refused";
  if (!wait_until([&] { return item_with(text).has_value(); })) {
    return ::testing::AssertionFailure() << "\"" << text << "\" was not stored";
  }
  return ::testing::AssertionSuccess();
}

// One colour all over, encoded by the program's own codec (ImageMagick refuses sides over
// 16,000 pixels).
std::vector<std::uint8_t> plain_png(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t rgb = 0xffffff) {
  platform::RgbaImage image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = static_cast<std::uint8_t>(rgb >> 16);
    image.pixels[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    image.pixels[i + 2] = static_cast<std::uint8_t>(rgb);
    image.pixels[i + 3] = 255;
  }
  return platform::encode_png(image);
}

class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(&world(), nullptr);
    ASSERT_NE(world().store, nullptr);
    // A copy made before the listener watches would never be seen.
    ASSERT_EQ(world().watching.get_future().wait_for(std::chrono::seconds(30)),
              std::future_status::ready)
        << "the clipboard listener did not start watching";
    OtherApplication app("Aquecimento");
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(stored_text(app, "aquecimento")) << "the first copy was not captured";
  }

  void SetUp() override {
    World& w = world();
    w.engine->open();
    w.state.paused.store(false);
    ASSERT_TRUE(w.store->set_setting("ignored_apps", "").ok());
    ASSERT_TRUE(w.store->set_setting("paused", "0").ok());
    ASSERT_TRUE(w.store->clear_items());
    // Let a recognition of an earlier test finish before counting anything.
    ASSERT_TRUE(wait_until([&] { return w.engine->idle(); }));
    w.sink.clear();
    set_marker_none();
  }

  static void set_marker_none() { world().state.skip.lock_for_write().disarm(); }

  World& w = world();
};

TEST_F(Capture, StoresATextOnceWithItsSourceAndCountsRepeats) {
  const std::string title = "Relatório de vendas — Editor";
  OtherApplication app(title);
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(stored_text(app, "  primeiro texto copiado  "));
  auto first = item_with("  primeiro texto copiado  ");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, "text");
  EXPECT_EQ(first->source_app, app.executable_name());
  EXPECT_EQ(first->source_title, title);
  EXPECT_EQ(first->copy_count, 1);
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));

  OtherApplication other("Outra janela");
  ASSERT_TRUE(other.ready());
  ASSERT_TRUE(handled([&] { return other.offer_text("  primeiro texto copiado  ") >= 0; }));
  ASSERT_TRUE(w.sink.wait_for("history-changed", 2));
  auto again = item_with("  primeiro texto copiado  ");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_EQ(again->copy_count, 2);
  EXPECT_EQ(again->source_title, "Outra janela");
  EXPECT_EQ(stored_items().size(), 1u);
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

TEST_F(Capture, CutsALongTitleAtItsLimitInUtf16Units) {
  // 1,022 units and then a character of two units: the cut splits the pair.
  OtherApplication app(std::string(1022, 'a') + "\xF0\x9F\x98\x80" + "resto");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(stored_text(app, "texto de janela comprida"));
  EXPECT_EQ(item_with("texto de janela comprida")->source_title,
            std::string(1022, 'a') + "\xEF\xBF\xBD");
}

TEST_F(Capture, IgnoresPasswordManagersAndConfiguredApplications) {
  ASSERT_TRUE(w.store->set_setting("ignored_apps", "  \r\n\t notepad \r\n\nfirefox").ok());
  struct Case {
    std::string executable;  // file name; its name without extension is the source
    bool ignored;
  };
  const Case cases[] = {
      {"KeePassXC", true},      {"bitwarden-desktop", true}, {"1Password.exe", true},
      {"Notepad.exe", true},    {"NOTEPAD", true},           {"notepad.exe.bak", false},
      {"Notepad++.exe", false},
  };
  for (const auto& c : cases) {
    OtherApplication app("Janela de " + c.executable, c.executable);
    ASSERT_TRUE(app.ready()) << c.executable;
    const std::string text = "copiado em " + c.executable;
    ASSERT_TRUE(handled([&] { return app.offer_text(text) >= 0; })) << c.executable;
    if (!c.ignored) {
      ASSERT_TRUE(wait_until([&] { return item_with(text).has_value(); })) << c.executable;
    }
  }
  OtherApplication plain("Depois");
  ASSERT_TRUE(plain.ready());
  ASSERT_TRUE(stored_text(plain, "depois dos ignorados"));
  for (const auto& c : cases) {
    EXPECT_EQ(item_with("copiado em " + c.executable).has_value(), !c.ignored) << c.executable;
  }
  EXPECT_EQ(item_with("copiado em notepad.exe.bak")->source_app, "notepad.exe");
}

TEST_F(Capture, PausedCaptureRecordsNothingAndClearsTheMarker) {
  OtherApplication app("Pausado");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(set_capture_paused(*w.store, w.state, w.sink, true).ok());
  EXPECT_EQ(w.store->get_setting("paused"), "1");
  ASSERT_TRUE(handled([&] { return app.offer_text("copiado durante a pausa") >= 0; }));
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, 0x123456)) >= 0; }));

  ASSERT_TRUE(set_capture_paused(*w.store, w.state, w.sink, false).ok());
  EXPECT_EQ(w.store->get_setting("paused"), "0");
  ASSERT_TRUE(stored_text(app, "depois da pausa"));
  EXPECT_FALSE(item_with("copiado durante a pausa"));
  EXPECT_TRUE(images().empty());
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));
  auto events = w.sink.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].name, "pause-changed");
  EXPECT_EQ(events[0].payload, true);
  EXPECT_EQ(events[1].name, "pause-changed");
  EXPECT_EQ(events[1].payload, false);
  EXPECT_EQ(events[2].name, "history-changed");
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(Capture, DropsTheProgramsOwnWriteOnce) {
  OtherApplication app("Editor");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(stored_text(app, "texto colado"));
  auto* writer = platform::ClipboardWriter::instance();
  ASSERT_NE(writer, nullptr);
  set_marker("texto colado");
  ASSERT_TRUE(writer->write_text("texto colado"));
  ASSERT_TRUE(wait_until(marker_is_clear));
  // The user copies the same text again: counted.
  ASSERT_TRUE(handled([&] { return app.offer_text("texto colado") >= 0; }));
  ASSERT_TRUE(wait_until([] {
    auto item = item_with("texto colado");
    return item && item->copy_count == 2;
  }));

  // A pending marker is consumed by a change of other content, which is recorded.
  set_marker("nunca copiado");
  ASSERT_TRUE(stored_text(app, "conteúdo diferente"));
  EXPECT_TRUE(marker_is_clear());
  EXPECT_EQ(item_with("texto colado")->copy_count, 2);
}

TEST_F(Capture, CopiesMadeWhileTheStoreIsHeldAreStoredInOrderOnceItIsFree) {
  const std::vector<std::string> texts = {"primeira cópia na espera", "segunda cópia na espera",
                                          "terceira cópia na espera"};
  {
    // As a long cleanup does: the store stays held while the user copies on.
    auto held = test_connection(*w.store).lock();
    const auto released_at = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const auto& text : texts) {
      // Read when it is made, though nothing can be stored yet.
      ASSERT_TRUE(handled([&] { return testing::xclip_text(text); })) << text;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_EQ(w.sink.count("history-changed"), 0u);
    std::this_thread::sleep_until(released_at);
  }
  ASSERT_TRUE(w.sink.wait_for("history-changed", 3));
  auto stored = stored_items();
  ASSERT_EQ(stored.size(), 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(stored[i].content, texts[i]);
    EXPECT_EQ(stored[i].copy_count, 1) << texts[i];
  }
  // Each keeps the time it was copied, not the time the store was free again.
  EXPECT_LE(stored[0].created_at, stored[2].created_at - 1);
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

TEST_F(Capture, ClearingTheHistoryDropsATextStillWaitingToBeStored) {
  OtherApplication app("Limpeza de texto");
  ASSERT_TRUE(app.ready());
  {
    // The text is read and waits; the history is cleared before it can be stored.
    auto capture = w.state.capture_lock.lock();
    ASSERT_TRUE(handled([&] { return app.offer_text("copiado antes da limpeza") >= 0; }));
    w.state.generation.fetch_add(1);
    ASSERT_TRUE(w.store->clear_items());
  }
  ASSERT_TRUE(stored_text(app, "copiado depois da limpeza"));
  // The stored item is in the table a moment before its event goes out.
  ASSERT_TRUE(w.sink.wait_for("history-changed"));
  EXPECT_FALSE(item_with("copiado antes da limpeza"));
  EXPECT_EQ(stored_items().size(), 1u);
  EXPECT_EQ(w.sink.count("history-changed"), 1u);
}

TEST_F(Capture, ABurstOfDistinctCopiesNeverCountsACopyTwice) {
  // One xclip after the other, as fast as they start: changes queue up behind each read.
  const int copies = 300;
  const std::string burst = "for i in $(seq 1 " + std::to_string(copies) +
                            "); do printf 'cópia da rajada %d' $i | xclip -selection clipboard "
                            "-target UTF8_STRING -i; done";
  ASSERT_EQ(std::system(burst.c_str()), 0);
  // The clipboard's last content is always read, whatever was skipped before it, as long as
  // no later copy replaces it first: a change is read from the owner it announced, and the
  // listener may still be working through the burst when the last xclip returns.
  EXPECT_TRUE(wait_until(
      [&] { return item_with("cópia da rajada " + std::to_string(copies)).has_value(); }));
  OtherApplication app("Depois da rajada");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(stored_text(app, "depois da rajada"));

  auto stored = stored_items();
  for (const auto& item : stored) EXPECT_EQ(item.copy_count, 1) << item.content;
  // The last item can be seen in the database just before its event is sent.
  ASSERT_TRUE(w.sink.wait_for("history-changed", stored.size()));
  EXPECT_EQ(w.sink.count("history-changed"), stored.size());
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

// The requests an owner of the test client reported with --report-requests ("asked TARGET"),
// up to the first quiet moment.
std::vector<std::string> requests_of(clipboard_test::TestClient& owner) {
  std::vector<std::string> requests;
  for (std::string line = owner.next_line(std::chrono::milliseconds(300)); !line.empty();
       line = owner.next_line(std::chrono::milliseconds(300))) {
    if (line.starts_with("asked ")) requests.push_back(line.substr(6));
  }
  return requests;
}

TEST_F(Capture, SlowOwnersAreWaitedForAndAskedOnce) {
  // Programs that make the data on request (a large selection, X over ssh, a virtual
  // machine's clipboard bridge) answer late: every answer, or only the data.
  for (const char* option : {"--delay", "--data-delay"}) {
    for (int delay_ms : {300, 600, 1000, 2000}) {
      SetUp();
      const std::string what = std::string(option) + " " + std::to_string(delay_ms);
      const std::string text = "cópia de um dono lento " + what;
      clipboard_test::TestClient owner({"own-clipboard", "--report-requests", option,
                                        std::to_string(delay_ms),
                                        "UTF8_STRING=" + clipboard_test::temp_file(text)});
      ASSERT_EQ(owner.next_line(), "ready") << what;
      ASSERT_TRUE(wait_until([&] { return item_with(text).has_value(); })) << what;
      // The image read and the text read share one answer about the targets, and nothing is
      // asked again while an answer is on its way.
      const std::vector<std::string> asked = requests_of(owner);
      EXPECT_EQ(asked, (std::vector<std::string>{"TARGETS", "UTF8_STRING"})) << what;
      EXPECT_EQ(item_with(text)->copy_count, 1) << what;
      EXPECT_EQ(w.sink.count("capture-error"), 0u) << what;
    }
  }
}

TEST_F(Capture, ACopyAfterAnOwnerThatNeverAnswersCountsOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool ends_mid_transfer;
  };
  const Case cases[] = {
      {"owner that stays silent",
       {"own-clipboard", "--hang", "--report-requests",
        "UTF8_STRING=" + clipboard_test::temp_file("nunca servido")},
       false},
      {"owner that ends in the middle of a transfer",
       {"own-clipboard", "--incr", "4096",
        "UTF8_STRING=" + clipboard_test::temp_file(std::string(200000, 'x'))},
       true},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string real = std::string("cópia real depois do ") + c.what;
    const auto started = std::chrono::steady_clock::now();
    {
      clipboard_test::TestClient owner(c.arguments);
      ASSERT_EQ(owner.next_line(), "ready") << c.what;
      if (c.ends_mid_transfer) {
        // The listener is in the middle of its transfer when the owner goes.
        ASSERT_EQ(owner.next_line(), "piece") << c.what;
      } else {
        // Asked once, and then left to answer in its own time.
        ASSERT_EQ(owner.next_line(), "asked TARGETS") << c.what;
        std::this_thread::sleep_until(started + std::chrono::milliseconds(500));
        // The next copy comes from a program that stays only briefly, far shorter than the
        // wait for a silent owner: the listener stops waiting for the first owner as soon as
        // the clipboard moves on.
        clipboard_test::TestClient brief(
            {"own-clipboard", "UTF8_STRING=" + clipboard_test::temp_file(real)});
        ASSERT_EQ(brief.next_line(), "ready") << c.what;
        ASSERT_TRUE(wait_until([&] { return item_with(real).has_value(); },
                               std::chrono::milliseconds(2500)))
            << c.what;
        EXPECT_EQ(requests_of(owner), std::vector<std::string>{}) << c.what;
      }
    }
    if (c.ends_mid_transfer) {
      // Half a second later, while the listener may still wait for the first owner: one copy.
      std::this_thread::sleep_until(started + std::chrono::milliseconds(500));
      ASSERT_TRUE(testing::xclip_text(real)) << c.what;
      ASSERT_TRUE(wait_until([&] { return item_with(real).has_value(); })) << c.what;
    }
    // Longer than the listener ever waits for the first owner.
    std::this_thread::sleep_until(started + std::chrono::seconds(6));
    OtherApplication app("Depois do dono mudo");
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(stored_text(app, std::string("depois do ") + c.what)) << c.what;
    EXPECT_EQ(item_with(real)->copy_count, 1) << c.what;
    EXPECT_EQ(stored_items().size(), 2u) << c.what;
  }
}

TEST_F(Capture, DropsTextsOverTheLimitBlankOrSensitiveSilently) {
  OtherApplication app("Limites");
  ASSERT_TRUE(app.ready());
  const std::string at_limit(2000000, 'a');
  ASSERT_TRUE(handled([&] { return testing::xclip_text(at_limit); }));
  ASSERT_TRUE(wait_until([&] { return item_with(at_limit).has_value(); }));

  const std::string dropped[] = {
      std::string(2000001, 'b'),
      " \n\t\r\n ",
      "Authorization: BEARER abc.def",
      "usuario=ana SENHA=1234",
  };
  for (const auto& text : dropped) {
    ASSERT_TRUE(handled([&] { return testing::xclip_text(text); })) << text.substr(0, 40);
  }
  ASSERT_TRUE(app.activate());
  ASSERT_TRUE(stored_text(app, "depois dos descartados"));
  for (const auto& text : dropped) EXPECT_FALSE(item_with(text)) << text.substr(0, 40);
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
  EXPECT_EQ(stored_items().size(), 2u);
}

TEST_F(Capture, StoresImagesWithTheirRecognisedText) {
  OtherApplication app("Captura de tela");
  ASSERT_TRUE(app.ready());
  auto words = render_png(label_arguments("Quorvelin reconhece palavras"));
  ASSERT_FALSE(words.empty());
  ASSERT_TRUE(handled([&] { return app.offer_png(words) >= 0; }));
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));
  auto blank = plain_png(300, 200);
  ASSERT_TRUE(handled([&] { return app.offer_png(blank) >= 0; }));
  ASSERT_TRUE(w.sink.wait_for("history-changed", 2));

  auto stored = images();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0].content.find("Quorvelin"), std::string::npos) << stored[0].content;
  EXPECT_NE(stored[0].content.find("palavras"), std::string::npos) << stored[0].content;
  EXPECT_EQ(stored[0].ocr_status, "ready");
  EXPECT_EQ(stored[0].source_app, app.executable_name());
  EXPECT_EQ(stored[0].source_title, "Captura de tela");
  EXPECT_EQ(stored[1].ocr_status, "empty");
  EXPECT_EQ(stored[1].content.find_first_not_of(" \n"), std::string::npos);

  // The same picture again is the same item (deterministic PNG).
  ASSERT_TRUE(handled([&] { return app.offer_png(words) >= 0; }));
  ASSERT_TRUE(w.sink.wait_for("history-changed", 3));
  EXPECT_EQ(images().size(), 2u);
  EXPECT_EQ(images()[0].copy_count, 2);
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

TEST_F(Capture, ACorruptPngGivesNoImageAndTheTextIsTaken) {
  OtherApplication app("Imagem quebrada");
  ASSERT_TRUE(app.ready());
  const std::string corrupt = std::string("\x89PNG\r\n\x1a\n", 8) + "isto não é uma imagem";
  auto bitmap = render_png("-size 20x20 xc:red", "bmp");  // a valid bitmap beside it
  ASSERT_TRUE(handled([&] {
    return app.offer({{"image/png", corrupt},
                      {"image/bmp", std::string(bitmap.begin(), bitmap.end())},
                      {"UTF8_STRING", "texto ao lado da imagem"}}) >= 0;
  }));
  ASSERT_TRUE(wait_until([] { return item_with("texto ao lado da imagem").has_value(); }));
  EXPECT_EQ(item_with("texto ao lado da imagem")->kind, "text");
  ASSERT_TRUE(stored_text(app, "depois da imagem quebrada"));
  EXPECT_TRUE(images().empty());
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

TEST_F(Capture, RefusesImagesBeyondTheLimits) {
  OtherApplication app("Imagens grandes");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(4000, 2000)) >= 0; }));
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));
  for (auto [width, height] : {std::pair{4000u, 2001u}, std::pair{16001u, 1u}}) {
    ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(width, height)) >= 0; }))
        << width << "x" << height;
  }
  ASSERT_TRUE(w.sink.wait_for("capture-error", 2));
  EXPECT_EQ(w.sink.payloads("capture-error"),
            (std::vector<std::string>{std::string(kImageTooLarge), std::string(kImageTooLarge)}));
  ASSERT_EQ(images().size(), 1u);
}

TEST_F(Capture, RefusesAFifthWaitingImage) {
  OtherApplication app("Rajada");
  ASSERT_TRUE(app.ready());
  const int before = w.engine->entered();
  w.engine->hold();
  const std::uint32_t colours[] = {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060};
  // The worker takes the first and is held there; four more wait; the sixth is refused.
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, colours[0])) >= 0; }));
  ASSERT_TRUE(w.engine->wait_entered(before + 1));
  for (int i = 1; i < 6; ++i) {
    ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, colours[i])) >= 0; }));
  }
  ASSERT_TRUE(w.sink.wait_for("capture-error", 1));
  EXPECT_EQ(w.sink.payloads("capture-error"),
            (std::vector<std::string>{std::string(kOcrQueueFull)}));

  w.engine->open();
  ASSERT_TRUE(w.sink.wait_for("history-changed", 5));
  ASSERT_TRUE(wait_until([&] { return w.engine->entered() == before + 5; }));
  EXPECT_EQ(images().size(), 5u);
}

TEST_F(Capture, ClearingTheHistoryDropsAnImageStillWaiting) {
  OtherApplication app("Limpeza");
  ASSERT_TRUE(app.ready());
  const int before = w.engine->entered();
  w.engine->hold();
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, 0xaa0000)) >= 0; }));
  ASSERT_TRUE(w.engine->wait_entered(before + 1));
  {
    // What clearing the history does: the generation rises under the capture lock.
    auto capture = w.state.capture_lock.lock();
    w.state.generation.fetch_add(1);
    ASSERT_TRUE(w.store->clear_items());
  }
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, 0x00aa00)) >= 0; }));
  w.engine->open();
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));
  ASSERT_TRUE(wait_until([&] { return w.engine->entered() == before + 2; }));
  EXPECT_EQ(images().size(), 1u);
  EXPECT_EQ(w.sink.count("history-changed"), 1u);
}

TEST_F(Capture, PausingDropsAnImageStillWaitingAndResumingStoresLaterOnes) {
  OtherApplication app("Pausa com imagem");
  ASSERT_TRUE(app.ready());
  const int before = w.engine->entered();
  w.engine->hold();
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, 0x0000aa)) >= 0; }));
  ASSERT_TRUE(w.engine->wait_entered(before + 1));
  ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(40, 30, 0x00aaaa)) >= 0; }));
  ASSERT_TRUE(set_capture_paused(*w.store, w.state, w.sink, true).ok());
  // The first finishes while paused; the worker then holds the second.
  w.engine->let_one_through();
  ASSERT_TRUE(w.engine->wait_entered(before + 2));
  ASSERT_TRUE(set_capture_paused(*w.store, w.state, w.sink, false).ok());
  w.engine->open();
  ASSERT_TRUE(w.sink.wait_for("history-changed", 1));
  EXPECT_EQ(images().size(), 1u);
  EXPECT_EQ(w.sink.count("history-changed"), 1u);
}

TEST_F(Capture, StoresAnImageOnlyWhenItsTextDoesNotLookSensitive) {
  OtherApplication app("Segredo");
  ASSERT_TRUE(app.ready());
  const std::pair<std::string, bool> cases[] = {
      {"token=abc123", false},
      {"chave sk-abcdefgh23458wxyzmnpq", false},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", false},
      {"ver a task-list do projeto", true},
  };
  std::size_t stored = 0;
  std::uint32_t colour = 0x102030;
  for (const auto& [words, kept] : cases) {
    SCOPED_TRACE(words);
    ASSERT_TRUE(handled([&] { return app.offer_png(render_png(label_arguments(words))) >= 0; }));
    // A blank picture after it is stored: the worker has handled the words by then.
    ASSERT_TRUE(handled([&] { return app.offer_png(plain_png(300, 200, colour++)) >= 0; }));
    stored += kept ? 2 : 1;
    ASSERT_TRUE(w.sink.wait_for("history-changed", stored));
    ASSERT_EQ(images().size(), stored);
    const auto last = images().back();
    EXPECT_EQ(last.ocr_status, "empty") << last.content;
    if (kept) {
      const auto words_item = images()[stored - 2];
      EXPECT_EQ(words_item.ocr_status, "ready");
      EXPECT_NE(words_item.content.find("task-list"), std::string::npos) << words_item.content;
    }
  }
  EXPECT_EQ(w.sink.count("capture-error"), 0u);
}

}  // namespace
}  // namespace quorvelin::clipboard

namespace quorvelin::clipboard {
namespace {

// The capture procedure run directly on this thread, with a state and a database of its own
// (the listener above captures the same changes into its own database meanwhile).
class DirectCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::Store::open((folder.path() / "failing.db").string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    store = std::move(opened.value());
    reader = platform::ClipboardReader::connect();
    ASSERT_NE(reader, nullptr);
    desktop = platform::Desktop::connect();
  }

  void capture() {
    CaptureContext context{*store, state, sink, *reader, desktop.get(), &queue};
    if (auto text = read_clipboard_change(context, nullptr)) {
      store_text_capture(*store, state, sink, *text);
    }
  }

  testing::TempFolder folder;
  std::unique_ptr<storage::Store> store;
  std::unique_ptr<platform::ClipboardReader> reader;
  std::unique_ptr<platform::Desktop> desktop;
  AppState state;
  RecordingSink sink;
  OcrQueue queue;
};

TEST_F(DirectCapture, AClipboardWithoutImageOrTextLeavesTheMarker) {
  OtherApplication app("Arquivos");
  ASSERT_TRUE(app.ready());
  state.skip.lock_for_write().arm_text("texto escrito pelo programa");
  ASSERT_GE(app.offer({{"text/uri-list", "file:///tmp/relatorio.pdf\r\n"}}), 0);
  capture();
  EXPECT_EQ(state.skip.armed(), std::optional<std::string>("texto escrito pelo programa"));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(DirectCapture, AFailingDatabaseGivesTheOneSentenceAndStoresNothing) {
  OtherApplication app("Banco com falha");
  ASSERT_TRUE(app.ready());
  struct Case {
    const char* what;
    std::function<void(storage::Store&)> damage;
  };
  const Case cases[] = {
      {"statement fails",
       [](storage::Store& s) {
         ASSERT_TRUE(test_connection(s).lock()->execute("DROP TABLE items"));
       }},
      {"lock broken", [](storage::Store& s) { test_connection(s).lock().mark_broken(); }},
  };
  for (const auto& c : cases) {
    c.damage(*store);
    sink.clear();
    ASSERT_GE(app.offer_text(std::string("texto perdido: ") + c.what), 0);
    capture();
    EXPECT_EQ(sink.payloads("capture-error"),
              (std::vector<std::string>{std::string(kItemNotSaved)}))
        << c.what;
    EXPECT_EQ(sink.count("history-changed"), 0u) << c.what;
  }
}

TEST_F(DirectCapture, APauseThatCannotBeSavedChangesNothing) {
  test_connection(*store).lock().mark_broken();
  auto paused = set_capture_paused(*store, state, sink, true);
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(paused.error(), "Banco indisponível.");
  EXPECT_FALSE(state.paused.load());
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace quorvelin::clipboard
