// Splitting a raw command line into words, and the questions start-up and the windows ask.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/exceptions.h"
#include "support/command_line.h"

namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, BlanksQuotesAndDoubledQuotes) {
  struct Case {
    std::string line;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t\r\n", {}},
      {"prog", {"prog"}},
      {"  prog   a  b  ", {"prog", "a", "b"}},
      // Every code from 1 to 32 separates words.
      {std::string("prog\x01" "a\x1f" "b\x7f" "c"), {"prog", "a", "b\x7f" "c"}},
      {"\"C:\\Program Files\\Zentiq\\trace.exe\" -w", {"C:\\Program Files\\Zentiq\\trace.exe", "-w"}},
      {"prog \"http://example.com/a b\"", {"prog", "http://example.com/a b"}},
      {"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
      {"prog \"\"\"a\"", {"prog", "\"a"}},
      {"prog \"\"\"\"", {"prog", "\""}},
      // An empty quoted word is still a word.
      {"prog \"\" x", {"prog", "", "x"}},
      // A quoted word ends at its closing quote even without a blank after it.
      {"prog \"ab\"cd", {"prog", "ab", "cd"}},
      {"prog \"a b\"\"c d\"", {"prog", "a b\"c d"}},
      // An unclosed quote runs to the end.
      {"prog \"open word", {"prog", "open word"}},
      // A quote inside an unquoted word is an ordinary character.
      {"prog ab\"c d\"", {"prog", "ab\"c", "d\""}},
      {"prog -W example.com", {"prog", "-W", "example.com"}},
      {std::string("prog a\0b", 8), {"prog", std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << "line: " << c.line;
}

TEST(CommandLineQueries, FirstParamAndSwitches) {
  struct Case {
    Words words;
    bool hasFirstParam;
    std::string firstParam;
    bool whoisOnly;  // HasSwitch("w")
  };
  const Case cases[] = {
      {{}, false, "", false},
      {{"prog"}, false, "", false},
      {{"prog", "example.com"}, true, "example.com", false},
      {{"prog", "-w"}, false, "", true},
      {{"prog", "-W"}, false, "", true},
      {{"prog", "example.com", "-W"}, true, "example.com", true},
      {{"prog", "-w", "example.com"}, false, "", true},
      // Word 0 is never examined, even when it looks like the switch.
      {{"-w"}, false, "", false},
      {{"-w", "host"}, true, "host", false},
      {{"prog", "-ww"}, false, "", false},
      {{"prog", "w"}, true, "w", false},
      {{"prog", "http://example.com/a b"}, true, "http://example.com/a b", false},
      // An empty word 1 is not a switch.
      {{"prog", ""}, true, "", false},
  };
  for (const Case& c : cases) {
    SetCommandLineArgs(c.words);
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(CommandLineArgs(), c.words);
    EXPECT_EQ(HasFirstParam(), c.hasFirstParam) << shown;
    EXPECT_EQ(HasSwitch("w"), c.whoisOnly) << shown;
    EXPECT_EQ(HasSwitch("W"), c.whoisOnly) << shown;
    if (c.hasFirstParam) {
      EXPECT_EQ(FirstParam(), c.firstParam) << shown;
    } else {
      try {
        FirstParam();
        ADD_FAILURE() << "no assertion for " << shown;
      } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (VelConsole, line 81)");
      }
    }
  }
}

TEST(CommandLineQueries, IsSwitchLooksAtOneWord) {
  SetCommandLineArgs(Words{"-prog", "host", "-x", "", "--"});
  EXPECT_TRUE(IsSwitch(0));
  EXPECT_FALSE(IsSwitch(1));
  EXPECT_TRUE(IsSwitch(2));
  EXPECT_FALSE(IsSwitch(3));
  EXPECT_TRUE(IsSwitch(4));
  EXPECT_FALSE(IsSwitch(5));
  EXPECT_FALSE(IsSwitch(-1));
  EXPECT_TRUE(HasSwitch("x"));
  EXPECT_TRUE(HasSwitch("-"));
  EXPECT_FALSE(HasSwitch("prog"));
}

TEST(CommandLineQueries, ArgvBecomesTheWords) {
  const char* argv[] = {"/usr/bin/zentiq-traceroute", "-W", "example.com", nullptr};
  SetCommandLineArgs(3, argv);
  EXPECT_EQ(CommandLineArgs(), (Words{"/usr/bin/zentiq-traceroute", "-W", "example.com"}));
  EXPECT_TRUE(HasSwitch("w"));
  EXPECT_FALSE(HasFirstParam());
  // The words a raw command line gives answer the same questions.
  SetCommandLineArgs(SplitCommandLine("\"/opt/zentiq traceroute/bin/zentiq-traceroute\" \"a b.example\""));
  EXPECT_TRUE(HasFirstParam());
  EXPECT_EQ(FirstParam(), "a b.example");
}

}  // namespace
