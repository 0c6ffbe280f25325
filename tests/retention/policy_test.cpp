/*
 * Pins down how a retention policy is written, read, validated, loaded and saved. Reading checks
 * shape and integer types, while validation decides which limits are allowed, so a policy may read
 * well and still be refused. Loading applies both to the stored text and falls back to the default
 * on failure. Saving validates, stores the canonical text, drops any cleanup preview and then
 * announces the change, and the tests check what remains when one of those steps fails.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention/policy.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

using testing::RecordingSink;
using testing::RetentionStoreTest;

Policy make(bool automatic, std::optional<std::uint32_t> image_days,
            std::optional<std::uint32_t> text_days, std::optional<std::uint64_t> max_bytes) {
  return Policy{automatic, image_days, text_days, max_bytes};
}

// The text is compared byte for byte: fixed key order, no spaces, and an absent limit written as
// null instead of being left out.
TEST(PolicyJson, WritesTheCanonicalCompactObject) {
  EXPECT_EQ(serialize_policy(default_policy()),
            R"({"automatic":false,"imageDays":30,"textDays":90,"maxBytes":null})");
  EXPECT_EQ(serialize_policy(make(true, std::nullopt, 7, 100'000'000'000ULL)),
            R"({"automatic":true,"imageDays":null,"textDays":7,"maxBytes":100000000000})");
}

// One input with either the policy it must give or a fragment of the error it must cause.
struct ReadCase {
  const char* json;
  std::optional<Policy> expected;  // none: an error containing `error`
  // Matched as a substring, so a case can quote just the telling part of a message. The default
  // would match any error text, so a refused case should set it.
  const char* error = "";
};

// The array form lists automatic, imageDays, textDays and maxBytes in that order, and needs
// exactly four elements. Types are strict: 4294967295 is the largest u32 and reads, 4294967296
// does not, and 1e7 is refused as floating point although its value is whole.
TEST(PolicyJson, ReadsBothFormsAndNamesWhatIsWrong) {
  const ReadCase cases[] = {
      {R"({"automatic":true,"imageDays":7,"textDays":null,"maxBytes":5000000})",
       make(true, 7, std::nullopt, 5'000'000)},
      {R"([true,7,null,5000000])", make(true, 7, std::nullopt, 5'000'000)},
      {R"([false,null,null,18446744073709551615])",
       make(false, std::nullopt, std::nullopt, UINT64_MAX)},
      // Range is not the reader's business: any u32 day count reads.
      {R"([false,4294967295,0,null])", make(false, 4'294'967'295u, 0, std::nullopt)},
      {R"([true,7,null])", std::nullopt,
       "invalid length 3, expected struct Policy with 4 elements"},
      {R"([true,7,null,1,2])", std::nullopt, "invalid length 5, expected fewer elements in array"},
      {R"({"automatic":true,"imageDays":7,"textDays":null})", std::nullopt,
       "missing field `maxBytes`"},
      {R"({"maxBytes":null})", std::nullopt, "missing field `automatic`"},
      {R"({"automatic":true,"imageDays":7,"textDays":null,"maxBytes":null,"extra":1})",
       std::nullopt, "unknown field `extra`, expected one of `automatic`, `imageDays`"},
      {R"({"automatic":"true","imageDays":7,"textDays":7,"maxBytes":null})", std::nullopt,
       "invalid type: string \"true\", expected a boolean"},
      {R"([true,1.5,null,null])", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
      {R"([true,-1,null,null])", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"([true,4294967296,null,null])", std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {R"([true,null,"7",null])", std::nullopt, "invalid type: string \"7\", expected u32"},
      {R"([true,null,null,-5])", std::nullopt, "expected u64"},
      {R"([true,null,null,1e7])", std::nullopt, "invalid type: floating point"},
      {R"("policy")", std::nullopt, "invalid type: string \"policy\", expected struct Policy"},
      {R"(7)", std::nullopt, "expected struct Policy"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct Policy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The JSON is parsed before `read_policy` sees it, so repeated keys have already been merged
    // and cannot be tested here; the text-based test below covers them.
    auto read = read_policy(nlohmann::json::parse(c.json));
    if (c.expected) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

// `parse_policy_text` works on the raw text, where a repeated key and characters after the value
// are still visible. White space around the value is accepted.
TEST(PolicyJson, StoredTextRejectsRepeatedKeysAndTrailingCharacters) {
  EXPECT_TRUE(parse_policy_text(
      " \t\r\n{\"automatic\":false,\"imageDays\":30,\"textDays\":90,\"maxBytes\":null}\n "));
  auto repeated = parse_policy_text(
      R"({"automatic":false,"automatic":true,"imageDays":30,"textDays":90,"maxBytes":null})");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "duplicate field `automatic`");
  EXPECT_FALSE(parse_policy_text(R"([true,7,null,5000000] x)"));
  EXPECT_FALSE(parse_policy_text(R"([true,7,null,5000000]])"));
  EXPECT_FALSE(parse_policy_text(""));
  // A byte-order mark is not white space.
  EXPECT_FALSE(parse_policy_text("\xEF\xBB\xBF[true,7,null,5000000]"));
  // The mark is refused after leading white space as well as at the very start.
  EXPECT_FALSE(parse_policy_text(" \xEF\xBB\xBF[true,7,null,5000000]"));
}

// Both quota bounds are inclusive and count in decimal units: 1000000 and 100000000000 pass, while
// 999999 and 100000000001 fail.
TEST(PolicyValidation, AllowsOnlyTheOfferedLimits) {
  const char* days = "Escolha 7, 30, 90 dias ou nunca.";
  const char* quota = "O limite precisa estar entre 1 MB e 100 GB.";
  struct Case {
    Policy policy;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {make(false, std::nullopt, std::nullopt, std::nullopt), nullptr},
      {make(true, 7, 30, 1'000'000), nullptr},
      {make(true, 90, 90, 100'000'000'000ULL), nullptr},
      {make(false, 0, 30, std::nullopt), days},
      {make(false, 30, 14, std::nullopt), days},
      {make(false, 30, 30, 999'999), quota},
      {make(false, 30, 30, 100'000'000'001ULL), quota},
      // The day limits are checked before the quota.
      {make(false, 14, 30, 5), days},
  };
  for (const auto& c : cases) {
    // The trace prints the policy as JSON, so a failing row can be recognized without an index.
    SCOPED_TRACE(serialize_policy(c.policy));
    auto valid = validate_policy(c.policy);
    if (!c.error) {
      EXPECT_TRUE(valid) << valid.error();
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error(), c.error);
    }
  }
}

class LoadPolicyTest : public RetentionStoreTest {
 protected:
  // The hold ends with the call, so a test can store another text between two loads.
  Policy load() {
    auto held = hold();
    return load_policy(held);
  }
};

// The damaged objects ask for `automatic: true` while the default has false, so accepting even
// that one field would show. It also means that a damaged setting leaves automatic cleanup off.
TEST_F(LoadPolicyTest, AbsentDamagedOrDisallowedValuesGiveTheDefault) {
  // Nothing has been stored yet, so this is the case of the absent setting; it spells out the
  // default that the later checks take from `default_policy()`.
  EXPECT_EQ(load(), make(false, 30, 90, std::nullopt));
  const char* damaged[] = {
      R"({"automatic":true,"imageDays":7,"textDays":7,"maxBytes":null,"x":1})",
      R"({"automatic":true,"imageDays":7,"textDays":7})",
      R"({"automatic":true,"imageDays":14,"textDays":7,"maxBytes":null})",
      R"({"automatic":true,"imageDays":7,"textDays":7,"maxBytes":999999})",
      R"({"automatic":true,"automatic":true,"imageDays":7,"textDays":7,"maxBytes":null})",
      "not json",
      R"("a string")",
      "",
      "\xEF\xBB\xBF{\"automatic\":true,\"imageDays\":7,\"textDays\":7,\"maxBytes\":null}",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    store_policy_text(text);
    EXPECT_EQ(load(), default_policy());
  }
  // A value that is not text at all.
  exec(
      "UPDATE settings SET value=x'5b747275652c372c6e756c6c2c353030303030305d' "
      "WHERE key='retention_policy'");
  // The UPDATE relies on the row left by the loop above. Without that row it would change nothing,
  // and the default would come back merely because the setting was absent.
  EXPECT_EQ(load(), default_policy());
}

// A stored array is as good as an object, and the spaces around it do not matter.
TEST_F(LoadPolicyTest, ReadsTheArrayForm) {
  store_policy_text(" [true,7,null,5000000] ");
  EXPECT_EQ(load(), make(true, 7, std::nullopt, 5'000'000));
}

class SaveRetentionTest : public RetentionStoreTest {};

// The policy is read from the array form but stored as an object: what is kept is the serialized
// policy, not the text it came from.
TEST_F(SaveRetentionTest, StoresTheCanonicalTextAndAnnounces) {
  auto saved = save_retention_body(sink_, *store_, state_,
                                   *read_policy(nlohmann::json::parse("[true,7,null,5000000]")));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(store_->get_setting("retention_policy"),
            R"({"automatic":true,"imageDays":7,"textDays":null,"maxBytes":5000000})");
  EXPECT_EQ(sink_.events(),
            (std::vector<RecordingSink::Event>{{std::nullopt, "storage-changed", nullptr}}));
  EXPECT_FALSE(state_.busy.load());
}

// Each refusal must leave the stored text, the event list and the busy flag as they were. The
// cases go from invalid limits, through a claim held elsewhere, to a store that cannot be locked.
TEST_F(SaveRetentionTest, RefusalsChangeNothing) {
  store_policy_text(serialize_policy(make(false, 7, 7, std::nullopt)));
  const std::string before = store_->get_setting("retention_policy");

  auto bad_days = save_retention_body(sink_, *store_, state_, make(true, 14, 7, std::nullopt));
  EXPECT_EQ(bad_days.error(), "Escolha 7, 30, 90 dias ou nunca.");
  auto bad_quota = save_retention_body(sink_, *store_, state_, make(true, 7, 7, 999'999));
  EXPECT_EQ(bad_quota.error(), "O limite precisa estar entre 1 MB e 100 GB.");
  {
    // The claim lasts until the end of this block. If it outlived the block, the broken-lock case
    // below would report a busy store instead.
    auto claim = BusyClaim::take(state_.busy);
    auto busy = save_retention_body(sink_, *store_, state_, make(true, 7, 7, std::nullopt));
    EXPECT_EQ(busy.error(), "Uma operação de armazenamento está em andamento. Aguarde.");
  }
  // Checked before the store's lock is broken, because the setting could not be read afterwards.
  EXPECT_EQ(store_->get_setting("retention_policy"), before);
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(state_.busy.load());

  // Must come last, since the store is unusable from here on.
  break_store_lock();
  auto broken = save_retention_body(sink_, *store_, state_, make(true, 7, 7, std::nullopt));
  EXPECT_EQ(broken.error(), "Banco indisponível.");
  // The claim is given back on the error path too; otherwise later storage operations would be
  // refused as busy.
  EXPECT_FALSE(state_.busy.load());
}

TEST_F(SaveRetentionTest, DropsThePreviewSoItsTokenNoLongerWorks) {
  // A timestamp of 1 is one second after the Unix epoch, far past the limits, so the preview has
  // something to delete.
  insert(testing::item("a", 1, "old"));
  auto preview = preview_cleanup_blocking(*store_, state_);
  ASSERT_TRUE(preview) << preview.error();
  // Saving invalidates the preview because its plan was computed under the earlier policy.
  ASSERT_TRUE(save_retention_body(sink_, *store_, state_, make(false, 7, 7, std::nullopt)));

  auto cleanup = cleanup_history_blocking(sink_, *store_, state_, preview->token);
  EXPECT_EQ(cleanup.error(), "Faça uma nova prévia antes de limpar.");
  // The refused token deleted nothing, although the item has expired under the new policy as well.
  EXPECT_TRUE(item_exists("a"));
}

TEST_F(SaveRetentionTest, ABrokenPreviewLockKeepsTheNewPolicyButSendsNothing) {
  try {
    // The exception leaves while the preview slot is locked, and unwinding marks that lock as
    // broken. Later attempts to lock it then fail.
    auto slot = state_.preview.lock();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  // The policy is stored before the preview is dropped, so this error arrives with the new policy
  // already in place. The announcement comes after both and is therefore not sent.
  auto saved = save_retention_body(sink_, *store_, state_, make(true, 7, 7, std::nullopt));
  EXPECT_EQ(saved.error(), "Prévia indisponível.");
  EXPECT_EQ(store_->get_setting("retention_policy"),
            serialize_policy(make(true, 7, 7, std::nullopt)));
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(state_.busy.load());
}

}  // namespace
}  // namespace quorvelin::retention
