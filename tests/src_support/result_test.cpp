/*
 * Keeps Result and Diagnosed apart at compile time, then checks at run time that each carries its
 * text or value.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace quorvelin {
namespace {

// A developer's description never passes for a user's sentence, nor the other way round.
static_assert(!std::is_constructible_v<Result<int>, Diagnostic>);
static_assert(!std::is_constructible_v<Result<void>, Diagnostic>);
static_assert(!std::is_constructible_v<Diagnosed<int>, Failure>);
static_assert(!std::is_constructible_v<Diagnosed<void>, Failure>);
// Also rules out passing a whole outcome of one kind where the other is expected.
static_assert(!std::is_convertible_v<Diagnosed<int>, Result<int>>);

TEST(Result, SentencesAndDiagnosticsCarryTheirText) {
  Result<int> sentence = fail("Banco indisponível.");
  Diagnosed<int> diagnostic = diagnose("invalid type: string \"x\", expected u32");
  EXPECT_FALSE(sentence);
  EXPECT_EQ(sentence.error(), "Banco indisponível.");
  EXPECT_FALSE(diagnostic);
  EXPECT_EQ(diagnostic.error(), "invalid type: string \"x\", expected u32");
  // With no value to hold, a default-constructed outcome means success.
  Diagnosed<void> done;
  EXPECT_TRUE(done);
  Diagnosed<int> value = 7;
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

}  // namespace
}  // namespace quorvelin
