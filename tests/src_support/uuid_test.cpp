/*
 * Generates 500 identifiers and checks the form of each and that none repeats.
 */
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace quorvelin {
namespace {

TEST(RandomUuid, RandomVersionFourUuidsInLowerCaseHyphenatedForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    std::string id = random_uuid();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t pos = 0; pos < id.size(); ++pos) {
      // Groups of 8, 4, 4, 4 and 12 digits put the hyphens here.
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        EXPECT_EQ(id[pos], '-') << id;
      } else {
        // The cast matters because a negative char is undefined for these functions.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[pos])) &&
                    !std::isupper(static_cast<unsigned char>(id[pos])))
            << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    // The variant's top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
}  // namespace quorvelin
