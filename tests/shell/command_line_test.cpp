/*
 * Checks how ParseCommandLine reads the switch after a quoted program path: it returns whether
 * help was asked for and sets g_shell.no_sound and g_shell.no_keys. A table of command lines pins
 * the exact grammar. One test pins where the closing quote may lie. Another runs the whole intro
 * with -h and expects the help box, then an exit before any window or DirectDraw exists.
 */
#include <gtest/gtest.h>

#include "platform/portable/backend_calls.h"
#include "shell/shell.h"
#include "support/intro_run.h"

namespace {

struct CommandLineCase {
  const char* name;
  const char* line;
  bool help;
  std::uint32_t no_sound;
  std::uint32_t no_keys;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ReadsOnlyTheOptionBehindTheQuotedPath) {
  const CommandLineCase& c = GetParam();
  // Cleared for each case so a flag set by an earlier row cannot make a later row pass.
  g_shell = ShellState{};
  EXPECT_EQ(ParseCommandLine(c.line), c.help) << c.line;
  EXPECT_EQ(g_shell.no_sound, c.no_sound) << c.line;
  EXPECT_EQ(g_shell.no_keys, c.no_keys) << c.line;
}

// The rows pin the grammar. The path must be quoted. Exactly one character after the closing quote
// is skipped, whatever it is, so "\"intro\"x-nos" still counts. The dash must come right after
// that character, so two blanks give nothing. Options match by prefix and by case: "-nosound"
// counts, "-NOS" and "-H" do not. Only the first option is read.
const CommandLineCase kCases[] = {
    {"NoOption", "\"C:\\intro.exe\"", false, 0, 0},
    {"NoSound", "\"intro\" -nos", false, 1, 0},
    {"NoKeys", "\"intro\" -nok", false, 0, 1},
    {"OnlyFirstOption", "\"intro\" -nos -nok", false, 1, 0},
    {"Help", "\"intro\" -h", true, 0, 0},
    {"Question", "\"intro\" -?", true, 0, 0},
    {"HelpPrefix", "\"intro\" -help", true, 0, 0},
    {"NoSoundPrefix", "\"intro\" -nosound", false, 1, 0},
    {"TwoBlanks", "\"intro\"  -nos", false, 0, 0},
    {"Capitals", "\"intro\" -NOS", false, 0, 0},
    {"CapitalHelp", "\"intro\" -H", false, 0, 0},
    {"Unquoted", "intro -nos", false, 0, 0},
    {"AnyCharacterAfterQuote", "\"intro\"x-nos", false, 1, 0},
    {"EndsAtQuote", "\"intro\"", false, 0, 0},
    {"Empty", "", false, 0, 0},
    {"UnknownOption", "\"intro\" -x", false, 0, 0},
};

// Each instantiated test is named after the row's name field.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One opening quote and 511 characters put the closing quote at index 512, which is still found.
// With 512 characters it lands at index 513, and the option behind it is then ignored.
TEST(CommandLineSearch, ClosingQuoteMustLieWithinTheFirst512Characters) {
  std::string near(511, 'p');
  g_shell = ShellState{};
  ParseCommandLine(("\"" + near + "\" -nos").c_str());  // quote at position 512
  EXPECT_EQ(g_shell.no_sound, 1u);
  std::string far(512, 'p');
  g_shell = ShellState{};
  ParseCommandLine(("\"" + far + "\" -nos").c_str());  // quote at position 513
  EXPECT_EQ(g_shell.no_sound, 0u);
}

TEST(HelpBox, ShowsTheTextAndEndsBeforeAnyWindowExists) {
  ResetIntroState();
  HeadlessBackend backend;
  const IntroRun run = RunIntro(backend, "\"tessaly-intro\" -h");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(backend.message_boxes().size(), 1u);
  EXPECT_EQ(backend.message_boxes()[0].caption, "TESSALY iNTRO LOADER");
  EXPECT_EQ(backend.message_boxes()[0].text,
            "Allowed command line parameters are:\r\n\r\n"
            "-h -?    View this help screen\r\n"
            "-nos     Disable sound\r\n"
            "-nok     Disable keys/mouse (Alt-F4 to quit)\r\n");
  EXPECT_EQ(MainWindow(), nullptr);
  EXPECT_FALSE(backend.direct_draw_alive());
}

}  // namespace
