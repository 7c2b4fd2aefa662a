// The module's built-in rule table.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "modules/subrex/SubrexModule.h"

namespace {

TEST(SubrexRulesTest, ModuleRulesInAscendingOrder) {
  const std::span<const TValidationSetting> rules = kSubrexRules;
  std::vector<int32_t> ids;
  for (const TValidationSetting& rule : rules) ids.push_back(rule.ID);
  std::vector<int32_t> expected;
  for (int32_t id = 201; id <= 203; ++id) expected.push_back(id);
  for (int32_t id = 301; id <= 329; ++id) expected.push_back(id);
  for (int32_t id = 401; id <= 440; ++id) expected.push_back(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(rules.size() + 7, 79u) << "with the frame's seven rules";
}

TEST(SubrexRulesTest, TypesAndFlagsByRange) {
  for (const TValidationSetting& rule : kSubrexRules) {
    SCOPED_TRACE(rule.ID);
    const bool information = rule.ID >= 301 && rule.ID <= 329;
    EXPECT_EQ(rule.ReportType, information ? rtInfo : rtError);
    EXPECT_EQ(rule.TypeEditable != 0, !information);
    EXPECT_NE(rule.Enabled, 0);
    EXPECT_NE(rule.EnabledEditable, 0);
    EXPECT_EQ(rule.Description, rule.Name);
    EXPECT_FALSE(rule.Name.empty());
    EXPECT_LE(rule.Name.size(), 255u);
  }
}

TEST(SubrexRulesTest, NamesAsTheOperatorSeesThem) {
  const std::pair<int32_t, const char*> names[] = {
      {201, "STL file loading check"},
      {202, "Data reading General Subtitle Information block check"},
      {301, "GSI - Code Page Number information"},
      {316, "GSI - Total Number Of TTI blocks information"},
      {329, "GSI - Editor's Contact Details information"},
      {401, "STL file size and Text And Timing Information blocks count check"},
      {403, "GSI - Data Format Code check"},
      {410, "GSI - Total Number of TTI Blocks check"},
      {417, "GSI - Time Code Start-of-Programme check"},
      {421, "GSI - DSN and TND check"},
      {425, "TTI - Dublicate Subtitle Number check"},
      {437, "TTI - Time Code In value is greater than the Time Code Out check"},
      {440, "TTI - Comment Flag check"},
  };
  const std::span<const TValidationSetting> rules = kSubrexRules;
  for (const auto& [id, name] : names) {
    const auto rule = std::find_if(rules.begin(), rules.end(), [id](const auto& r) { return r.ID == id; });
    ASSERT_NE(rule, rules.end()) << id;
    EXPECT_EQ(rule->Name, name);
  }
}

}  // namespace
