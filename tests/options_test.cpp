/*
 * Checks the engine options and the "setoption" command that changes them. A table of commands is
 * run through set_option, and for each one the stored text, the number of handler calls and the
 * printed message are compared. Further tests cover the order of option names and the ways to read
 * a value. The options are shared by the process, so the tests that use them begin with
 * init_options to get the defaults back.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "capture_stdout.h"
#include "uci/options.h"

namespace Corvane {
namespace {

// The expected text shows whether the command was accepted. An accepted number is kept as typed,
// such as "64" or "2.7", while an untouched numeric default reads with six decimals, such as
// "16.000000". A refused command leaves that default, runs no handler and prints one line of
// explanation.
struct SetOptionCase {
    const char* command; // the arguments after "setoption"
    const char* name;    // the option to inspect afterwards
    const char* text;    // its text afterwards
    int handlerRuns;     // how often its handler ran
    const char* output;  // what the command wrote
};

// clang-format off
const SetOptionCase SetOptionCases[] = {
    {"name hash value 64", "Hash", "64", 1, ""},
    {"name Hash value 33554432", "Hash", "33554432", 1, ""},
    {"name Hash value 0", "Hash", "16.000000", 0, "info string Option Hash needs a number from 1 to 33554432, not 0\n"},
    {"name Hash value 33554433", "Hash", "16.000000", 0, "info string Option Hash needs a number from 1 to 33554432, not 33554433\n"},
    {"name Hash value", "Hash", "16.000000", 0, "info string Option Hash needs a value\n"},
    {"name Hash value abc", "Hash", "16.000000", 0, "info string Option Hash needs a number, not abc\n"},
    {"name Hash value 1e40", "Hash", "16.000000", 0, "info string Option Hash needs a number from 1 to 33554432, not 1e40\n"}, // finite, so merely out of range
    {"name Hash value 1e400", "Hash", "16.000000", 0, "info string Option Hash needs a number, not 1e400\n"},
    {"name Hash value nan", "Hash", "16.000000", 0, "info string Option Hash needs a number, not nan\n"},
    {"name Hash value 12abc", "Hash", "16.000000", 0, "info string Option Hash needs a number, not 12abc\n"},
    {"name Threads value 2.7", "Threads", "2.7", 1, ""},
    {"name Contempt value -100", "Contempt", "-100", 1, ""},
    {"name Contempt value -101", "Contempt", "24.000000", 0, "info string Option Contempt needs a number from -100 to 100, not -101\n"},
    {"name Threads value 600", "Threads", "1.000000", 0, "info string Option Threads needs a number from 1 to 512, not 600\n"},
    {"name UCI_Elo value 3000", "UCI_Elo", "1350.000000", 0, "info string Option UCI_Elo needs a number from 1350 to 2850, not 3000\n"},
    {"name skill level value 25", "Skill Level", "20.000000", 0, "info string Option Skill Level needs a number from 0 to 20, not 25\n"},
    {"name UCI_Elo value 2850.5", "UCI_Elo", "1350.000000", 0, "info string Option UCI_Elo needs a number from 1350 to 2850, not 2850.5\n"},
    {"name Ponder value TRUE", "Ponder", "false", 0, "info string Option Ponder needs true or false, not TRUE\n"},
    {"name Ponder value true", "Ponder", "true", 1, ""},
    {"name Analysis Contempt value white", "Analysis Contempt", "white", 1, ""},
    {"name Analysis Contempt value var", "Analysis Contempt", "Both", 0, "info string Option Analysis Contempt needs one of Off White Black Both, not var\n"},
    {"name Analysis Contempt value VAR", "Analysis Contempt", "Both", 0, "info string Option Analysis Contempt needs one of Off White Black Both, not VAR\n"},
    {"name Analysis Contempt value Off White", "Analysis Contempt", "Both", 0, "info string Option Analysis Contempt needs one of Off White Black Both, not Off White\n"},
    {"name Clear Hash", "Clear Hash", "", 1, ""},
    {"name Clear Hash value anything", "Clear Hash", "", 1, ""},
    // An emptied field switches the log off rather than being refused.
    {"name Debug Log File value", "Debug Log File", "<empty>", 1, ""},
    {"name Debug Log File value <empty>", "Debug Log File", "<empty>", 1, ""},
    {"name EvalFile value", "EvalFile", "nn-62ef826d1a6d.nnue", 0, "info string Option EvalFile needs a value\n"},
    {"name   skill   LEVEL value   5  ", "Skill Level", "5", 1, ""},
    {"name SyzygyPath value /tb/a   b", "SyzygyPath", "/tb/a b", 1, ""},
    {"name Foo value 1", "Hash", "16.000000", 0, "info string No such option: Foo\n"},
    {"", "Hash", "16.000000", 0, "info string No such option: \n"},
    {"name", "Hash", "16.000000", 0, "info string No such option: \n"},
    {"name \x01\xff\x80 value 3", "Hash", "16.000000", 0, "info string No such option: \x01\xff\x80\n"},
};
// clang-format on

// Names the case in test listings; control and high bytes would garble them.
void PrintTo(const SetOptionCase& c, std::ostream* os) {
    *os << "setoption ";
    // High bytes fail one of the two comparisons whether char is signed (negative, so below the
    // space) or unsigned (above 126). The name \x01\xff\x80 is therefore listed as three question
    // marks.
    for (const char* p = c.command; *p; ++p) *os << (*p >= ' ' && *p < 127 ? *p : '?');
}

class SetOptionTest : public testing::TestWithParam<SetOptionCase> {};

// Runs one row of the table from fresh defaults, so the rows do not depend on each other or on
// their order.
TEST_P(SetOptionTest, ValidatesStoresAndRunsTheHandler) {
    const SetOptionCase& c = GetParam();
    init_options();
    int runs = 0;
    // The handler refers to a local variable, so it must not run after this test has returned. The
    // next test to use the options calls init_options first.
    option(c.name).set_handler([&runs](const EngineOption&) { ++runs; });

    // Capturing begins only after the set-up, so the text compared below comes from the command
    // alone.
    Testing::CaptureStdout out;
    std::istringstream args(c.command);
    set_option(args);

    EXPECT_EQ(option(c.name).as_text(), c.text);
    EXPECT_EQ(runs, c.handlerRuns);
    EXPECT_EQ(out.text(), c.output);
    // Checked for every row, though only one names Foo. It guards against a lookup that creates
    // the entry it fails to find, as operator[] of a std::map does.
    EXPECT_FALSE(has_option("Foo")) << "a failed setoption must not add an option";
}

INSTANTIATE_TEST_SUITE_P(Options, SetOptionTest, testing::ValuesIn(SetOptionCases));

// The order must be strict: "Hash" and "hASH" are not less than each other in either direction,
// which makes them the same key. By character codes "B" would come before "a"; here it does not.
TEST(Options, NameOrderIgnoresCaseAndSortsPrefixesFirst) {
    struct {
        const char *a, *b;
        bool less;
    } cases[] = {{"a", "B", true},        {"B", "a", false},       {"Hash", "hASH", false},
                 {"hASH", "Hash", false}, {"Hash", "Hashx", true}, {"Hashx", "Hash", false},
                 {"", "a", true},         {"Z", "a", false}};
    NameOrder less;
    for (const auto& c : cases) EXPECT_EQ(less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Options, ReadsAsNumberTextAndComparison) {
    init_options();
    // Comparing addresses shows that both spellings reach one and the same option, not two equal
    // ones.
    EXPECT_EQ(&option("HASH"), &option("Hash"));
    EXPECT_EQ(option("Hash").as_int(), 16);
    // A switch reads as 1 or 0. An option with a list of choices has no number and reads as 0,
    // here with "Both" selected.
    EXPECT_EQ(option("Use NNUE").as_number(), 1);
    EXPECT_EQ(option("Ponder").as_number(), 0);
    EXPECT_EQ(option("Analysis Contempt").as_number(), 0);

    // ASSERT, since the reads below mean nothing if the value was refused. The fraction is kept in
    // the option, and only as_int cuts it off.
    ASSERT_TRUE(option("Threads").assign("2.7"));
    EXPECT_DOUBLE_EQ(option("Threads").as_number(), 2.7);
    EXPECT_EQ(option("Threads").as_int(), 2);

    // Choices are matched without regard to case, unlike true and false, where the table above has
    // "TRUE" refused. equals also ignores case but needs the whole word, so "Offx" differs.
    ASSERT_TRUE(option("Analysis Contempt").assign("off"));
    EXPECT_TRUE(option("Analysis Contempt").equals("Off"));
    EXPECT_FALSE(option("Analysis Contempt").equals("Offx"));
}

} // namespace
} // namespace Corvane
