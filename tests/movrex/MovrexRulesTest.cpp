// The module's built-in rule table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationControl.h"
#include "modules/movrex/MovrexModule.h"

namespace {

TEST(MovrexRulesTest, HundredAndSixRulesInAscendingOrder) {
  std::vector<TValidationSetting> rules(FrameValidationSettings().begin(), FrameValidationSettings().end());
  rules.insert(rules.end(), kMovrexRules.begin(), kMovrexRules.end());
  ASSERT_EQ(rules.size(), 106u);
  std::map<int32_t, int> typeCounts;
  for (size_t i = 0; i < rules.size(); ++i) {
    const TValidationSetting& rule = rules[i];
    if (i > 0) {
      EXPECT_GT(rule.ID, rules[i - 1].ID);
    }
    EXPECT_FALSE(rule.Name.empty()) << rule.ID;
    EXPECT_EQ(rule.Description, rule.Name) << rule.ID;
    EXPECT_EQ(rule.Enabled, -1) << rule.ID;
    ++typeCounts[rule.ReportType];
    const bool info = rule.ReportType == rtInfo;
    EXPECT_EQ(rule.TypeEditable, info || rule.ID == 730 ? 0 : -1) << rule.ID;
    EXPECT_EQ(rule.EnabledEditable, rule.ID == 730 ? 0 : -1) << rule.ID;
  }
  EXPECT_EQ(typeCounts, (std::map<int32_t, int>{{rtInfo, 32}, {rtWarning, 7}, {rtError, 67}}));
  for (const TValidationSetting& rule : kMovrexRules) {
    EXPECT_NE(rule.ID, 217);
    EXPECT_NE(rule.ID, 705);
    EXPECT_NE(rule.ID, 724);
    if (rule.ReportType == rtWarning) {
      EXPECT_TRUE(rule.ID == 607 || rule.ID == 610 || rule.ID == 702 || (rule.ID >= 715 && rule.ID <= 717) ||
                  rule.ID == 728)
          << rule.ID;
    }
    if (rule.ReportType == rtInfo) {
      EXPECT_TRUE(rule.ID >= 501 && rule.ID <= 529) << rule.ID;
    }
  }
  EXPECT_EQ(kMovrexRules.front().Name, "Base atom extended size check");
  const auto rule709 = std::find_if(kMovrexRules.begin(), kMovrexRules.end(), [](const auto& r) { return r.ID == 709; });
  ASSERT_NE(rule709, kMovrexRules.end());
  EXPECT_EQ(rule709->Name, "stsc atom Sample Descriptoion ID check");
  EXPECT_EQ(kMovrexRules.back().Name, "Atom with zero length check");
}

}  // namespace
