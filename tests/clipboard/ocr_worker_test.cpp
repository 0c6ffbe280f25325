// The OCR worker on its own: jobs put on the queue directly, real Tesseract behind the
// test gate, a real database file.
#include "clipboard/ocr_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "clipboard/app_state.hpp"
#include "clipboard/ocr_queue.hpp"
#include "gated_engine.hpp"
#include "other_application.hpp"
#include "recording_sink.hpp"
#include "rendered_image.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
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

// A worker on a database of its own, started as the program starts it. Everything is kept for
// the rest of the test program: the worker is never joined. The list is static, so the leak
// checker counts what it holds as still in use.
struct RunningWorker {
  testing::TempFolder folder;
  std::unique_ptr<storage::Store> store =
      testing::open_store_file((folder.path() / "quorvelin.db").string());
  AppState state;
  testing::RecordingSink sink;
  OcrQueue queue;
};

RunningWorker& start_worker(std::unique_ptr<platform::OcrEngine> engine,
                            std::chrono::milliseconds release_after) {
  static std::vector<RunningWorker*> kept;
  RunningWorker* worker = kept.emplace_back(new RunningWorker());
  start_ocr_worker(worker->queue, std::move(engine), *worker->store, worker->state, worker->sink,
                   release_after);
  return *worker;
}

OcrJob job(const std::string& words) {
  return OcrJob{render_rgba(label_arguments(words) + " -extent 600x120", 600, 120), "editor",
                "Janela", 0};
}

TEST(OcrWorker, ReleasesTheEngineOnceTheQueueStaysEmptyAndLoadsItAgainForTheNextImage) {
  auto engine = std::make_unique<testing::GatedEngine>(platform::make_tesseract_engine(
      "por+eng", platform::kTesseractMaxDimension, platform::kOcrDeadline));
  testing::GatedEngine* gate = engine.get();
  RunningWorker& worker = start_worker(std::move(engine), std::chrono::milliseconds(300));
  auto* store = worker.store.get();
  auto* sink = &worker.sink;
  auto* queue = &worker.queue;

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

// What the history keeps is decided before the store: a picture whose recognised text looks
// sensitive is dropped whole, and what was stored before it stays exactly as it was.
TEST(OcrWorker, DropsAPictureWhoseTextLooksSensitiveAndLeavesTheHistoryAlone) {
  RunningWorker& worker =
      start_worker(platform::make_tesseract_engine("por+eng", platform::kTesseractMaxDimension,
                                                   platform::kOcrDeadline),
                   std::chrono::seconds(30));
  auto* store = worker.store.get();
  auto* sink = &worker.sink;
  auto* queue = &worker.queue;

  ASSERT_TRUE(queue->try_push(job("nota fiscal")));
  ASSERT_TRUE(sink->wait_for("history-changed", 1));
  ASSERT_TRUE(queue->try_push(job("token=abc123")));
  // Jobs are handled in order: once the next one is stored, the sensitive one was handled.
  ASSERT_TRUE(queue->try_push(job("segunda imagem")));
  ASSERT_TRUE(sink->wait_for("history-changed", 2));

  EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM items"), 2);
  EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM images"), 2);
  EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM capture_events"), 2);
  EXPECT_EQ(testing::query_int(*store, "SELECT sum(copy_count) FROM items"), 2);
  EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM items WHERE content LIKE '%token%'"),
            0);
  EXPECT_NE(stored_text_of_image(*store, 0).find("fiscal"), std::string::npos)
      << stored_text_of_image(*store, 0);
  EXPECT_EQ(sink->count("history-changed"), 2u);
  EXPECT_EQ(sink->count("capture-error"), 0u);
}

}  // namespace
}  // namespace quorvelin::clipboard
