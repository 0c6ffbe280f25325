#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/ocr_engine.hpp"
#include "platform/ocr_languages.hpp"
#include "platform/ocr_preparation.hpp"
#include "rendered_image.hpp"

namespace quorvelin::platform {
namespace {

using testing::label_arguments;
using testing::render_rgba;

TEST(OcrScaledSize, FitsTheLongerSideToTheMaximum) {
  struct Case {
    ImageSize from;
    std::uint32_t max;
    ImageSize to;
  };
  // The longer side becomes the maximum and the other follows in proportion. For 4 x 3 to 2 the
  // height is 3 * 2 / 4 = 1.5, which gives 2; for 3 x 2 to 5 it is 2 * 5 / 3 = 3.33, which gives
  // 3. For 16000 x 1 the height would be 0.128 and is raised to 1.
  const Case cases[] = {
      {{200, 100}, 2048, {2048, 1024}},  // enlarged in proportion
      {{1, 1}, 2048, {2048, 2048}},
      {{16000, 1}, 2048, {2048, 1}},  // never below one pixel
      {{1, 16000}, 2048, {1, 2048}},
      {{4000, 2000}, 2048, {2048, 1024}},  // reduced
      {{2048, 100}, 2048, {2048, 100}},    // already fitting
      {{4, 3}, 2, {2, 2}},                 // 1.5 rounds away from zero
      {{3, 2}, 5, {5, 3}},
  };
  for (const auto& c : cases) {
    const ImageSize got = ocr_scaled_size(c.from.width, c.from.height, c.max);
    EXPECT_TRUE(got.width == c.to.width && got.height == c.to.height)
        << got.width << "x" << got.height << " from " << c.from.width << "x" << c.from.height
        << " to " << c.max;
  }
}

// Opaque pixels with equal red, green and blue, so that one channel is enough to check the result.
std::vector<std::uint8_t> grey_row(std::initializer_list<std::uint8_t> values) {
  std::vector<std::uint8_t> rgba;
  for (auto v : values) rgba.insert(rgba.end(), {v, v, v, 255});
  return rgba;
}

std::vector<int> red_channel(const std::vector<std::uint8_t>& rgba) {
  std::vector<int> red;
  for (std::size_t i = 0; i < rgba.size(); i += 4) red.push_back(rgba[i]);
  return red;
}

// Expected values are overlap-weighted means. For 3 to 2, the first output is (0 + 90 / 2) / 1.5 =
// 30 and the second (90 / 2 + 180) / 1.5 = 150. For 2 to 3, the middle one is 127.5, rounded up to
// 128.
TEST(AreaAverageResampler, WeighsEveryInputPixelByTheAreaItCovers) {
  // Reducing 3 to 2: each output covers one and a half inputs.
  EXPECT_EQ(red_channel(resample_area_average(grey_row({0, 90, 180}), {3, 1}, {2, 1})),
            (std::vector<int>{30, 150}));
  // Enlarging 2 to 3: the middle output straddles both inputs half and half.
  EXPECT_EQ(red_channel(resample_area_average(grey_row({0, 255}), {2, 1}, {3, 1})),
            (std::vector<int>{0, 128, 255}));
  // Columns and rows alike: a 2 x 2 block becomes its mean.
  auto square = grey_row({10, 20, 30, 40});
  EXPECT_EQ(red_channel(resample_area_average(square, {2, 2}, {1, 1})), (std::vector<int>{25}));
}

// If the weights of an output pixel did not add up to one, or rounding drifted, a single colour
// would shift. The sizes cover uneven enlarging, strong reducing and a single source pixel; the
// four bytes differ, so swapped channels show too.
TEST(AreaAverageResampler, KeepsAUniformPictureUniformAtAnyScale) {
  const std::uint8_t colour[4] = {12, 200, 77, 90};
  for (auto [from, to] : {std::pair<ImageSize, ImageSize>{{37, 23}, {2048, 1273}},
                          {{1000, 7}, {33, 1}},
                          {{1, 1}, {64, 64}}}) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < from.width * from.height; ++i) {
      rgba.insert(rgba.end(), colour, colour + 4);
    }
    auto out = resample_area_average(rgba, from, to);
    ASSERT_EQ(out.size(), std::size_t{to.width} * to.height * 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], colour[i % 4]) << "byte " << i << " of " << to.width << "x" << to.height;
    }
  }
}

TEST(CompositeOverWhite, UsesTheIntegerFormula) {
  // Each channel becomes (colour * alpha + 255 * (255 - alpha)) / 255. For the half-transparent
  // red, green is (0 * 128 + 255 * 127) / 255 = 127 and red stays 255. Alpha ends at 255 in every
  // pixel, and a fully transparent one turns white whatever colour it held.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 128,   // half-transparent red
                                    9,   8, 7, 0,     // fully transparent
                                    1,   2, 3, 255};  // opaque
  composite_over_white(rgba);
  EXPECT_EQ(rgba,
            (std::vector<std::uint8_t>{255, 127, 127, 255, 255, 255, 255, 255, 1, 2, 3, 255}));
}

TEST(OcrLanguages, FollowTheLocale) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string languages;
  };
  const Case cases[] = {
      {{{"LANG", "pt_BR.UTF-8"}}, "por"},
      {{{"LANG", "en_US.UTF-8"}}, "eng"},
      {{{"LANG", "pt_BR.UTF-8"}, {"LANGUAGE", "pt_BR:pt:en_US:en"}}, "por+eng"},
      {{{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, "eng"},
      {{{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", ""}}, "por"},  // an empty variable does not count
      // The C and POSIX locales, in any form, and no locale at all are untranslated English;
      // LANGUAGE does not count in them.
      {{{"LANG", "C"}}, "eng"},
      {{{"LANG", "C.UTF-8"}}, "eng"},
      {{{"LANG", "C.utf8"}, {"LANGUAGE", "pt_BR:pt"}}, "eng"},
      {{{"LC_ALL", "POSIX"}, {"LANG", "pt_BR.UTF-8"}}, "eng"},
      {{{"LC_MESSAGES", "POSIX.UTF-8"}, {"LANG", "pt_BR.UTF-8"}}, "eng"},
      {{{"LC_MESSAGES", "C"}, {"LC_ALL", "pt_BR.UTF-8"}}, "por"},  // LC_ALL comes first
      {{}, "eng"},
      {{{"LANGUAGE", "pt_BR:pt"}}, "eng"},
      // A locale of a language without trained data names none.
      {{{"LANG", "xx_YY.UTF-8"}}, ""},
      {{{"LANG", "Cy_GB.UTF-8"}}, ""},  // not the C locale, though it begins with C
  };
  for (const auto& c : cases) {
    // Stands in for the process environment, so the test does not depend on the machine's locale.
    // An unset variable gives nullopt, which is distinct from one set to an empty string.
    auto lookup = [&c](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(std::string(name));
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    std::string described;
    for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
    EXPECT_EQ(ocr_languages_from_locale(lookup), c.languages) << described;
  }
}

// The fixture is built anew for each test, so no engine state carries over from one to the next.
class TesseractEngine : public ::testing::Test {
 protected:
  std::unique_ptr<OcrEngine> engine =
      make_tesseract_engine("por", kTesseractMaxDimension, kOcrDeadline);
};

TEST_F(TesseractEngine, RecognisesRenderedWords) {
  auto image =
      render_rgba(label_arguments("Quorvelin recorda textos") + " -extent 700x120", 700, 120);
  ASSERT_FALSE(image.pixels.empty());
  auto text = engine->recognise(image.pixels, image.width, image.height);
  ASSERT_TRUE(text.ok()) << text.error();
  // Looks for single words instead of comparing the whole text, since recognition may add line
  // breaks or misread another word.
  EXPECT_NE(text->find("Quorvelin"), std::string::npos) << *text;
  EXPECT_NE(text->find("textos"), std::string::npos) << *text;
}

TEST_F(TesseractEngine, ReadsBlackTextOnATransparentBackgroundAsOnWhite) {
  auto image = render_rgba(
      "-size 600x120 xc:none -fill black -font DejaVu-Sans -pointsize 48 -annotate +20+80 "
      "'Transparente'",
      600, 120);
  ASSERT_FALSE(image.pixels.empty());
  // Byte 3 is the alpha of the top left pixel. With an opaque background the test would pass
  // without exercising transparency.
  ASSERT_EQ(image.pixels[3], 0);  // the background really is transparent
  auto text = engine->recognise(image.pixels, image.width, image.height);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_NE(text->find("Transparente"), std::string::npos) << *text;
}

TEST_F(TesseractEngine, FindsNothingInBlankOrExtremePictures) {
  struct Case {
    std::uint32_t width, height;
    std::uint8_t alpha;
  };
  // The first picture is black but fully transparent, so it must count as blank. The others are
  // opaque black, with sides of a single pixel that scaling and recognition have to survive.
  for (auto c : {Case{300, 200, 0}, Case{1, 1, 255}, Case{16000, 1, 255}, Case{1, 16000, 255}}) {
    std::vector<std::uint8_t> rgba(std::size_t{c.width} * c.height * 4, 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = c.alpha;
    auto text = engine->recognise(rgba, c.width, c.height);
    ASSERT_TRUE(text.ok()) << c.width << "x" << c.height << ": " << text.error();
    // Finding no text is a success with nothing but blanks in it, not an error.
    EXPECT_EQ(text->find_first_not_of(" \n"), std::string::npos) << *text;
  }
}

TEST(TesseractEngineFailures, AnswerTheOneSentence) {
  auto image =
      render_rgba(label_arguments("Prazo curto demais para ler") + " -extent 900x120", 900, 120);
  ASSERT_FALSE(image.pixels.empty());
  struct Case {
    const char* what;
    std::string languages;
    std::chrono::milliseconds deadline;
  };
  for (const auto& c :
       {Case{"no language", "", kOcrDeadline}, Case{"no trained data", "xyz", kOcrDeadline},
        Case{"past the deadline", "por", std::chrono::milliseconds(1)}}) {
    auto engine = make_tesseract_engine(c.languages, kTesseractMaxDimension, c.deadline);
    auto text = engine->recognise(image.pixels, image.width, image.height);
    ASSERT_FALSE(text.ok()) << c.what << ": " << *text;
    EXPECT_EQ(text.error(),
              "OCR indisponível. Verifique os idiomas de reconhecimento instalados no sistema.")
        << c.what;
  }
}

}  // namespace
}  // namespace quorvelin::platform
