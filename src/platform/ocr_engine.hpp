#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quorvelin::platform {

// The one sentence of every recognition failure, whatever its cause.
inline constexpr std::string_view kOcrUnavailable =
    "OCR indisponível. Verifique os idiomas de reconhecimento instalados no sistema.";

// Recognises the text of one picture. Used by one thread at a time.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The text exactly as recognised (untrimmed), or kOcrUnavailable. The pixels are 8-bit
  // RGBA, rows top to bottom, at least width x height x 4 bytes; they are never changed.
  virtual Result<std::string> recognise(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height) = 0;
  // Gives back what the engine keeps between pictures (Tesseract's trained data, about 100
  // MB for por+eng); the next picture loads it again.
  virtual void release() {}
};

// The largest side handed to Tesseract: every picture is scaled so that its longer side
// (in proportion) reaches it.
inline constexpr std::uint32_t kTesseractMaxDimension = 2048;

// A recognition still running after this is ended and counts as a failure, so that a hung
// engine cannot hold back every later image.
inline constexpr std::chrono::milliseconds kOcrDeadline{60000};

// Tesseract with the languages of the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::unique_ptr<OcrEngine> make_tesseract_engine();

// The same with the languages given in Tesseract's form ("por+eng"; empty: none).
std::unique_ptr<OcrEngine> make_tesseract_engine(std::string languages, std::uint32_t max_dimension,
                                                 std::chrono::milliseconds deadline);

}  // namespace quorvelin::platform
