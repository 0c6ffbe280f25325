#include <gtest/gtest.h>

#include <string>

#include "updates/release_record.hpp"
#include "updates/semver.hpp"

namespace quorvelin::updates {
namespace {

TEST(SemVer, OrdersByCorePreReleaseThenBuild) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"0.5.2", "0.5.3"},
      {"0.5.2", "0.6.0"},
      {"0.9.9", "1.0.0"},
      {"0.5.9", "0.5.10"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0", "1.0.0+build.1"},
      {"1.0.0+build.2", "1.0.0+build.10"},
  };
  for (const auto& c : cases) {
    const auto lower = parse_semver(c.lower);
    const auto higher = parse_semver(c.higher);
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    EXPECT_TRUE(compare(*lower, *higher) < 0) << c.lower << " < " << c.higher;
    EXPECT_TRUE(compare(*higher, *lower) > 0) << c.higher << " > " << c.lower;
  }
  EXPECT_TRUE(compare(*parse_semver("0.5.2"), *parse_semver("0.5.2")) == 0);
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
        "1.2.3-a..b", "1.2.x", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

const std::vector<std::string> kKeys = {"linux-x86_64-installer", "linux-x86_64"};

TEST(ReleaseRecord, TakesTheBestPlatformEntryElseTheTopLevelFields) {
  const auto best = parse_release_record(R"({"version":"1.0.0","notes":"Novidades",
      "pub_date":"2026-12-01T10:00:00Z","platforms":{
        "windows-x86_64":{"url":"https://w/x.exe","signature":"w"},
        "linux-x86_64":{"url":"https://h/plain","signature":"p"},
        "linux-x86_64-installer":{"url":"https://h/installer","signature":"i"}}})",
                                         kKeys);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->version_text, "1.0.0");
  EXPECT_EQ(best->notes, "Novidades");
  EXPECT_EQ(best->url, "https://h/installer");
  EXPECT_EQ(best->signature, "i");

  const auto plain = parse_release_record(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"p"}}})",
      kKeys);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url, "https://h/p");
  EXPECT_FALSE(plain->notes);

  const auto top = parse_release_record(
      R"({"version":"2.0.0-rc.1","url":"https://h/t","signature":"t","pub_date":"2026-12-01T10:00:00.5+03:00"})",
      kKeys);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->url, "https://h/t");
}

TEST(ReleaseRecord, RefusesInvalidRecords) {
  const char* records[] = {
      "",
      "not json",
      "[]",
      R"({"url":"https://h/t","signature":"t"})",
      R"({"version":1,"url":"https://h/t","signature":"t"})",
      R"({"version":"1.0","url":"https://h/t","signature":"t"})",
      R"({"version":"1.0.0","signature":"t"})",
      R"({"version":"1.0.0","url":"https://h/t"})",
      R"({"version":"1.0.0","url":"https://h/t","signature":"t","notes":5})",
      R"({"version":"1.0.0","url":"https://h/t","signature":"t","pub_date":"yesterday"})",
      R"({"version":"1.0.0","url":"https://h/t","signature":"t","pub_date":"2026-02-30T10:00:00Z"})",
      R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"w"}}})",
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
      R"({"version":"1.0.0","platforms":[]})",
  };
  for (const char* record : records) {
    EXPECT_FALSE(parse_release_record(record, kKeys)) << record;
  }
}

TEST(ReleaseRecord, PlatformKeysNameLinuxAndTheProcessor) {
  const auto keys = platform_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], keys[1] + "-installer");
  EXPECT_TRUE(keys[1].starts_with("linux-"));
}

}  // namespace
}  // namespace quorvelin::updates
