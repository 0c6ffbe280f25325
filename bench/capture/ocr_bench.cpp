// OCR time and peak memory for a few typical pictures. Each case runs in a child process of
// its own, so that its peak resident size is its own.
//   ocr_bench [max_dimension]
#include <sys/resource.h>
#include <sys/wait.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ocr_engine.hpp"
#include "platform/ocr_languages.hpp"
#include "rendered_image.hpp"

namespace {

using quorvelin::platform::make_tesseract_engine;

using Picture = quorvelin::platform::RgbaImage;
using quorvelin::testing::render_rgba;

std::string screenshot_arguments() {
  // A window-like layout: a title bar, a side bar and many lines of 13 px text.
  std::string args =
      "-size 1920x1080 xc:'#f3f3f3' -fill '#2b579a' -draw 'rectangle 0,0 1920,40' "
      "-fill '#e1e1e1' -draw 'rectangle 0,40 300,1080' -font DejaVu-Sans -pointsize 13 "
      "-fill white -annotate +12+26 'Relatorio mensal - Editor de documentos' -fill black";
  // These go between single quotes below, so an apostrophe in one would end its argument early.
  const char* lines[] = {
      "O faturamento do trimestre cresceu 12 por cento em relacao ao periodo anterior.",
      "The quarterly report lists every invoice with its customer, amount and due date.",
      "Reuniao de planejamento marcada para segunda-feira as 10 horas na sala 3.",
      "Please review the attached spreadsheet before Friday and send your comments.",
  };
  // Baselines run from y = 70 to 70 + 59 * 16 = 1014, inside the 1080 rows; the four sentences
  // repeat in turn.
  for (int i = 0; i < 60; ++i) {
    args += " -annotate +330+" + std::to_string(70 + i * 16) + " '" + lines[i % 4] + "'";
  }
  for (int i = 0; i < 30; ++i) {
    args +=
        " -annotate +14+" + std::to_string(70 + i * 30) + " 'Pasta " + std::to_string(i + 1) + "'";
  }
  return args;
}

// A high-water mark, which Linux gives in KiB: it does not fall when memory is freed, so one
// reading after the work is enough to catch the peak.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Forks, measures in the child and waits in the parent, so cases run one after another and do not
// compete for the processor. The flush comes first because the child copies the stdio buffer: text
// still in it would be printed twice.
void run_case(const std::string& name, const Picture& picture, std::uint32_t max_dimension) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return;
  }
  // Made in the child, so no case finds an engine that an earlier one has already loaded.
  auto engine = make_tesseract_engine(quorvelin::platform::ocr_languages_from_environment(),
                                      max_dimension, quorvelin::platform::kOcrDeadline);
  // The child inherits all four pictures, about 40 MB of pixels, not just its own. Compare the
  // final peak with this figure to see what recognition adds.
  const long before = peak_kib();
  auto start = std::chrono::steady_clock::now();
  auto text = engine->recognise(picture.pixels, picture.width, picture.height);
  double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  start = std::chrono::steady_clock::now();
  // Same engine and same picture again: the difference from the first time is mostly the cost of
  // loading.
  text = engine->recognise(picture.pixels, picture.width, picture.height);
  double second = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t length = text ? text->size() : 0;
  std::printf(
      "%-28s first %7.3f s (engine load included), again %7.3f s, peak RSS %6ld MiB "
      "(input and code %ld MiB), %s, %zu bytes of text\n",
      name.c_str(), first, second, peak_kib() / 1024, before / 1024, text ? "recognised" : "failed",
      length);
  std::fflush(stdout);
  // Leaves without returning to main, where the child would go on to run the remaining cases
  // itself. _Exit does not flush stdio, hence the fflush before it.
  std::_Exit(0);
}

// Trained data alone, for comparison with the cases.
void engine_only() {
  std::fflush(stdout);
  if (fork() != 0) {
    wait(nullptr);
    return;
  }
  const long before = peak_kib();
  // Uses Tesseract directly, with no picture recognised, so the growth over `before` is what the
  // trained data and the library's set-up cost.
  tesseract::TessBaseAPI api;
  auto languages = quorvelin::platform::ocr_languages_from_environment();
  // A null data path leaves Tesseract to find its trained data by its own default; Init answers 0
  // on success.
  int status = api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY);
  std::printf("%-28s peak RSS %6ld MiB (before load %ld MiB), languages \"%s\"%s\n",
              "trained data loaded", peak_kib() / 1024, before / 1024, languages.c_str(),
              status == 0 ? "" : " (failed)");
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t max_dimension = quorvelin::platform::kTesseractMaxDimension;
  if (argc > 1) max_dimension = static_cast<std::uint32_t>(std::atoi(argv[1]));
  std::printf("max dimension %u\n", max_dimension);

  // Rendered before any fork, so the time spent in ImageMagick stays out of the measurements and
  // the children get the pixels ready made.
  Picture one = render_rgba("-size 1x1 xc:'#336699'", 1, 1);
  Picture small =
      render_rgba("-size 64x64 xc:white -fill black -draw 'rectangle 8,8 56,56'", 64, 64);
  Picture screenshot = render_rgba(screenshot_arguments(), 1920, 1080);
  Picture large = render_rgba(
      "-size 4000x2000 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
      "-annotate +100+200 'Uma imagem grande com algumas linhas de texto' "
      "-annotate +100+600 'A large picture with a few lines of text' "
      "-annotate +100+1000 'Quorvelin reconhece o texto das capturas de tela'",
      4000, 2000);
  // A failed rendering shows as a picture without pixels; stop here rather than time recognition
  // of nothing.
  for (const Picture* p : {&one, &small, &screenshot, &large}) {
    if (p->pixels.empty()) {
      std::fprintf(stderr, "ImageMagick could not render a test picture\n");
      return 1;
    }
  }

  // Goes first to give the baseline against which the peaks of the cases below can be read.
  engine_only();
  run_case("1 x 1", one, max_dimension);
  run_case("64 x 64", small, max_dimension);
  run_case("1920 x 1080 screenshot", screenshot, max_dimension);
  run_case("4000 x 2000 with text", large, max_dimension);
  return 0;
}
