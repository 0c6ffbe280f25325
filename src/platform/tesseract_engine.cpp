#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/ocr_engine.hpp"
#include "platform/ocr_languages.hpp"
#include "platform/ocr_preparation.hpp"

namespace quorvelin::platform {
namespace {

// Tesseract drops the first language whose trained data is missing along with every other
// one, so the list is shortened from the front until it loads.
std::unique_ptr<tesseract::TessBaseAPI> start_tesseract(std::string languages) {
  while (!languages.empty()) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0) {
      // No debug files or console chatter from a background thread.
      api->SetVariable("debug_file", "/dev/null");
      // Layout analysis as the command-line tool does it: screenshots have columns.
      api->SetPageSegMode(tesseract::PSM_AUTO);
      return api;
    }
    auto plus = languages.find('+');
    languages = plus == std::string::npos ? std::string() : languages.substr(plus + 1);
  }
  return nullptr;
}

class TesseractEngine final : public OcrEngine {
 public:
  TesseractEngine(std::string languages, std::uint32_t max_dimension,
                  std::chrono::milliseconds deadline)
      : languages_(std::move(languages)), max_dimension_(max_dimension), deadline_(deadline) {}

  Result<std::string> recognise(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height) override {
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height) {
      return fail(std::string(kOcrUnavailable));
    }
    // Loaded on first use and kept while pictures come (loading the trained data takes
    // longer than most recognitions), until the worker releases it. A locale without a
    // language never loads.
    if (!api_) api_ = start_tesseract(languages_);
    if (!api_) return fail(std::string(kOcrUnavailable));

    const ImageSize from{width, height};
    const ImageSize to = ocr_scaled_size(width, height, max_dimension_);
    auto prepared = resample_area_average(rgba.first(std::size_t{width} * height * 4), from, to);
    composite_over_white(prepared);

    api_->SetImage(prepared.data(), static_cast<int>(to.width), static_cast<int>(to.height), 4,
                   static_cast<int>(to.width) * 4);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<std::int32_t>(deadline_.count()));
    const int status = api_->Recognize(&monitor);
    if (status != 0 || monitor.deadline_exceeded()) {
      api_->Clear();
      return fail(std::string(kOcrUnavailable));
    }
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    api_->Clear();
    if (!text) return fail(std::string(kOcrUnavailable));
    return std::string(text.get());
  }

  void release() override {
    if (api_) api_->End();
    api_.reset();
  }

 private:
  std::string languages_;
  std::uint32_t max_dimension_;
  std::chrono::milliseconds deadline_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace

std::unique_ptr<OcrEngine> make_tesseract_engine(std::string languages, std::uint32_t max_dimension,
                                                 std::chrono::milliseconds deadline) {
  return std::make_unique<TesseractEngine>(std::move(languages), max_dimension, deadline);
}

std::unique_ptr<OcrEngine> make_tesseract_engine() {
  return make_tesseract_engine(ocr_languages_from_environment(), kTesseractMaxDimension,
                               kOcrDeadline);
}

}  // namespace quorvelin::platform
