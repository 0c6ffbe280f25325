#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ocr_engine.hpp"

namespace quorvelin::testing {

// Tesseract, with a gate in front that a test can close to hold the OCR worker inside a
// recognition (Tesseract's own timing cannot be held).
class GatedEngine : public platform::OcrEngine {
 public:
  explicit GatedEngine(std::unique_ptr<platform::OcrEngine> engine) : engine_(std::move(engine)) {}

  Result<std::string> recognise(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height) override;
  void release() override;

  void hold();
  void let_one_through();
  void open();
  // Recognitions begun so far (held ones included).
  int entered();
  // No recognition under way.
  bool idle();
  bool wait_entered(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Until the worker released the engine this many times in all.
  bool wait_released(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  int released();

 private:
  std::unique_ptr<platform::OcrEngine> engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int passes_ = 0;
  int entered_ = 0;
  int finished_ = 0;
  int released_ = 0;
};

}  // namespace quorvelin::testing
