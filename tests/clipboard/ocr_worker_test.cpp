// The OCR worker on its own: jobs put on the queue directly, real Tesseract behind the
// test gate, a real database file.
#include "clipboard/ocr_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clipboard/ocr_queue.hpp"
#include "gated_engine.hpp"
#include "helper_app.hpp"
#include "main/app_state.hpp"
#include "recording_sink.hpp"
#include "rendered_image.hpp"
#include "storage/store.hpp"
#include "store_access.hpp"
#include "temp_folder.hpp"

namespace quorvelin::clipboard {
namespace {

using testing::label_arguments;
using testing::render_rgba;

std::string stored_text_of_image(storage::Store& store, int nth) {
  auto connection = test_connection(store).lock();
  auto statement =
      connection->prepare("SELECT content FROM items WHERE kind='image' ORDER BY rowid");
  for (int i = 0; statement && statement.step() == SQLITE_ROW; ++i) {
    if (i == nth) return statement.column_text(0);
  }
  return {};
}

TEST(OcrWorker, ReleasesTheEngineOnceTheQueueStaysEmptyAndLoadsItAgainForTheNextImage) {
  // Everything is kept for the rest of the test program: the worker is never joined. The
  // folder is held by a static pointer, which the leak checker counts as still in use.
  static auto* folder = new testing::TempFolder();
  auto opened = storage::Store::open((folder->path() / "quorvelin.db").string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto* store = opened.value().release();
  auto* state = new AppState();
  auto* sink = new testing::RecordingSink();
  auto* queue = new OcrQueue();
  auto engine = std::make_unique<testing::GatedEngine>(platform::make_tesseract_engine(
      "por+eng", platform::kTesseractMaxDimension, platform::kOcrDeadline));
  testing::GatedEngine* gate = engine.get();
  start_ocr_worker(*queue, std::move(engine), *store, *state, *sink,
                   std::chrono::milliseconds(300));

  auto job = [](const std::string& words) {
    return OcrJob{render_rgba(label_arguments(words) + " -extent 600x120", 600, 120), "editor",
                  "Janela", 0};
  };
  ASSERT_TRUE(queue->try_push(job("primeira imagem")));
  ASSERT_TRUE(sink->wait_for("history-changed", 1));
  ASSERT_TRUE(gate->wait_released(1));
  // Nothing loaded, nothing released again while no image comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(gate->released(), 1);

  ASSERT_TRUE(queue->try_push(job("segunda imagem")));
  ASSERT_TRUE(sink->wait_for("history-changed", 2));
  EXPECT_NE(stored_text_of_image(*store, 1).find("segunda"), std::string::npos)
      << stored_text_of_image(*store, 1);
  ASSERT_TRUE(gate->wait_released(2));
  EXPECT_EQ(sink->count("capture-error"), 0u);
}

}  // namespace
}  // namespace quorvelin::clipboard
