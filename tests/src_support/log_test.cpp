/*
 * Checks the exact lines that the log functions write to standard error. Each case runs its call
 * through a helper that points the descriptor at a temporary file, then restores it and returns
 * the captured text.
 */
#include "support/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quorvelin {
namespace {

// What `write` put on standard error, caught in a temporary file.
std::string standard_error_of(const std::function<void()>& write) {
  std::FILE* capture = std::tmpfile();
  // Keeps the real standard error open under another descriptor so that it can be put back
  // afterwards.
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  write();
  dup2(saved, STDERR_FILENO);
  close(saved);
  // Writing left the shared file offset at the end, so reading must start over.
  std::rewind(capture);
  std::string text;
  // An int keeps EOF distinct from the byte 0xff.
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  return text;
}

TEST(Log, OneLineWithTheModuleName) {
  EXPECT_EQ(standard_error_of([] { log::warn("capture", "a change was lost"); }),
            "quorvelin[capture]: a change was lost\n");
  // A message never spans lines, so each warning stays one line of the stream.
  EXPECT_EQ(standard_error_of([] { log::warn("ocr", "one\ntwo"); }), "quorvelin[ocr]: one two\n");
  // With its reason after a colon, still on the one line.
  EXPECT_EQ(standard_error_of([] { log::warn("capture", "not saved", "SQL logic error"); }),
            "quorvelin[capture]: not saved: SQL logic error\n");
  const std::string long_text(2000, 'x');
  const std::string line = standard_error_of([&] { log::warn("m", long_text); });
  // A message of 2,000 characters is cut, yet the line still ends in a newline.
  EXPECT_LT(line.size(), 600u);
  EXPECT_EQ(line.back(), '\n');
}

TEST(Log, ExceptionWarningsNameTheTypeButNeverQuoteTheMessage) {
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { throw std::runtime_error("senha=segredo"); }, "(std::runtime_error)"},
      {[] { throw std::bad_alloc(); }, "(std::bad_alloc)"},
      {[] { throw 7; }, "(int)"},
  };
  for (const auto& [thrower, type] : cases) {
    // The exception is warned about inside the handler, where its type can still be found. The
    // exact comparison also proves that the message text is absent.
    const std::string line = standard_error_of([&] {
      try {
        thrower();
      } catch (...) {
        log::warn_exception("ocr", "the job was lost");
      }
    });
    EXPECT_EQ(line, "quorvelin[ocr]: the job was lost " + type + "\n");
  }
  EXPECT_EQ(standard_error_of([] { log::warn_exception("m", "outside a catch"); }),
            "quorvelin[m]: outside a catch (unknown)\n");
}

}  // namespace
}  // namespace quorvelin
