// The command line of vxplaycheck and the lines of its report.

#include "tools/vxplaycheck/PlayCheckOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "TestSupport.h"
#include "tools/vxplaycheck/PlayCheckClient.h"

namespace {

// Checks three things: how an argument list becomes options or an error text, how the deadline is
// counted, and how a report is printed and judged. The parsing cases are rows of a table, run one
// by one through a single parameterised test that compares the parsed options field by field with
// the expected ones. The deadline test compares against a clock reading taken during static
// initialisation, while the report tests fill in a report by hand, so no file is played here.
struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;
  bool valid;
  TPlayCheckOptions expected;  // when valid
};

class PlayCheckArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(PlayCheckArguments, ParseIntoOptionsOrAReason) {
  const ArgumentsCase& c = GetParam();
  std::string error;
  const std::optional<TPlayCheckOptions> options = ParsePlayCheckArguments(c.arguments, error);
  // Has to be an ASSERT: if a valid line were refused, the test stops here and shows the parser's
  // reason instead of dereferencing an empty optional below.
  ASSERT_EQ(options.has_value(), c.valid) << error;
  if (!c.valid) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(options->inProcess, c.expected.inProcess);
  EXPECT_EQ(options->noClock, c.expected.noClock);
  EXPECT_EQ(options->black, c.expected.black);
  EXPECT_EQ(options->freeze, c.expected.freeze);
  EXPECT_EQ(options->timeout, c.expected.timeout);
  EXPECT_EQ(options->file, c.expected.file);
}

TPlayCheckOptions Options(bool inProcess, bool noClock, bool black, bool freeze, int seconds, const char* file) {
  TPlayCheckOptions options;
  options.inProcess = inProcess;
  options.noClock = noClock;
  options.black = black;
  options.freeze = freeze;
  options.timeout = std::chrono::seconds(seconds);
  options.file = file;
  return options;
}

// The first row also pins the defaults: all switches off and a 60 second time-out. 86401 is one
// second more than a day (24 * 3600 = 86400). Rejected rows leave the expected options empty, as
// the test returns before reading them.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlayCheckArguments,
    testing::Values(
        ArgumentsCase{"FileOnlyTakesTheDefaults", {"a.mp4"}, true, Options(false, false, false, false, 60, "a.mp4")},
        ArgumentsCase{"EverySwitch",
                      {"--in-process", "--no-clock", "--black", "--freeze", "--timeout", "5", "b c.ts"},
                      true,
                      Options(true, true, true, true, 5, "b c.ts")},
        ArgumentsCase{"SwitchesAfterTheFile", {"a.mp4", "--freeze"}, true, Options(false, false, false, true, 60, "a.mp4")},
        ArgumentsCase{"NoFile", {"--black"}, false, {}},
        ArgumentsCase{"TwoFiles", {"a.mp4", "b.mp4"}, false, {}},
        ArgumentsCase{"UnknownSwitch", {"--fast", "a.mp4"}, false, {}},
        ArgumentsCase{"TimeoutWithoutValue", {"a.mp4", "--timeout"}, false, {}},
        ArgumentsCase{"TimeoutNotANumber", {"--timeout", "soon", "a.mp4"}, false, {}},
        ArgumentsCase{"TimeoutZero", {"--timeout", "0", "a.mp4"}, false, {}},
        ArgumentsCase{"TimeoutNegative", {"--timeout", "-3", "a.mp4"}, false, {}},
        ArgumentsCase{"TimeoutOverADay", {"--timeout", "86401", "a.mp4"}, false, {}},
        ArgumentsCase{"EmptyFileName", {""}, false, {}}),
    CaseName());

// Taken while this program loads, before its first test.
const std::chrono::steady_clock::time_point kLoadedAt = std::chrono::steady_clock::now();

TEST(PlayCheckDeadline, CountsTheTimeOutFromTheStartOfTheProcess) {
  TPlayCheckOptions options;
  options.timeout = std::chrono::seconds(5);
  // Taking the time-out off again leaves the moment the count began, whatever the time-out's
  // length.
  const auto counted = PlayCheckDeadline(options) - options.timeout;
  // The process started before it loaded, and not long before.
  EXPECT_LE(counted, kLoadedAt);
  EXPECT_GT(counted, kLoadedAt - std::chrono::minutes(1));
}

TEST(PlayCheckReport, IsOneFactALineWithTheResultLast) {
  TPlayCheckReport report;
  report.fileType = 4;
  report.duration = 20000000;
  report.position = 20000000;
  report.progress = 100;
  // The row number is printed first, then the three values in order, the last one in hundredths:
  // 2497 becomes 24.97. In the events below, true prints as BLACK and false as FREEZE.
  report.renderers = {{20, 0, 1000}, {7, 3, 2497}};
  report.events = {{true, 10000000, 20000000}, {false, 9000000, 20000000}};
  report.result = S_OK;
  EXPECT_EQ(FormatPlayCheckReport(report),
            "FILETYPE\t4\n"
            "DURATION\t20000000\n"
            "POSITION\t20000000\n"
            "PROGRESS\t100.00\n"
            "RENDERER\t0\t20\t0\t10.00\n"
            "RENDERER\t1\t7\t3\t24.97\n"
            "EVENT\tBLACK\t10000000\t20000000\n"
            "EVENT\tFREEZE\t9000000\t20000000\n"
            "RESULT\t0x00000000\n");
  // The cast is needed because HRESULT is signed and this failure code has its top bit set.
  report.result = static_cast<HRESULT>(0x80040154u);
  report.renderers.clear();
  report.events.clear();
  // With both lists empty, RESULT must directly follow PROGRESS, with no blank or placeholder line
  // between them.
  EXPECT_NE(FormatPlayCheckReport(report).find("PROGRESS\t100.00\nRESULT\t0x80040154\n"), std::string::npos);
}

struct OutcomeCase {
  HRESULT result;
  double progress;
  bool succeeded;
};

TEST(PlayCheckReport, SucceedsOnlyWithAGoodResultAndTheWholeFilePlayed) {
  // S_FALSE is a success code other than zero, so comparing the result with S_OK alone would fail
  // the second row.
  for (const OutcomeCase& c : {OutcomeCase{S_OK, 100.0, true}, OutcomeCase{S_FALSE, 100.0, true},
                               OutcomeCase{S_OK, 99.9, false}, OutcomeCase{E_FAIL, 100.0, false}}) {
    TPlayCheckReport report;
    report.result = c.result;
    report.progress = c.progress;
    EXPECT_EQ(report.Succeeded(), c.succeeded) << c.result << " " << c.progress;
  }
}

}  // namespace
