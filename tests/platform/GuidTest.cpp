#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr GUID kSample{0xED6DC234, 0x32CA, 0x42F2, {0xA8, 0x6A, 0xDD, 0xBB, 0xB8, 0xE9, 0x59, 0x5D}};

TEST(GuidTest, FormatsUpperCaseWithBraces) {
  EXPECT_EQ(GuidToString(kSample), "{ED6DC234-32CA-42F2-A86A-DDBBB8E9595D}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, ParsesEitherCase) {
  EXPECT_EQ(GuidFromString("{ED6DC234-32CA-42F2-A86A-DDBBB8E9595D}"), kSample);
  EXPECT_EQ(GuidFromString("{ed6dc234-32ca-42f2-a86a-ddbbb8e9595d}"), kSample);
}

TEST(GuidTest, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "ED6DC234-32CA-42F2-A86A-DDBBB8E9595D",    // no braces
      "{ED6DC234-32CA-42F2-A86A-DDBBB8E9595D",   // no closing brace
      "{ED6DC234-32CA-42F2-A86A-DDBBB8E9595D}x", // trailing text
      "{ED6DC23-432CA-42F2-A86A-DDBBB8E9595D}",  // groups shifted
      "{ED6DC234-32CA-42F2-A86A-DDBBB8E9595G}",  // not hex
      "{ED6DC234 32CA-42F2-A86A-DDBBB8E9595D}",  // wrong separator
      "{+D6DC234-32CA-42F2-A86A-DDBBB8E9595D}",  // sign
  };
  for (const char* text : cases) EXPECT_FALSE(GuidFromString(text).has_value()) << text;
}

TEST(GuidTest, CreatedGuidsAreVersionFourRoundTripAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const GUID guid = CreateGuid();
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    EXPECT_EQ(GuidFromString(GuidToString(guid)), guid);
    seen.insert(GuidToString(guid));
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
