// The exporter's targets file: what is kept, what is reported, and files that cannot be lists.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "metrics/target_list.h"
#include "tests/temp_folder.h"

namespace {

TEST(TargetList, KeepsGoodLinesAndReportsEachBadOne) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> targets;
    // Expected problems are written without the path; the loop below prefixes each with the path
    // and a colon, so the cases do not depend on the temporary folder's name.
    std::vector<std::string> problems;  // "LINE: why" after the file's name
  };
  const Case cases[] = {
      {"plain", "198.18.3.2\nexample.test\n", {"198.18.3.2", "example.test"}, {}},
      {"comments, blanks, spaces and CR LF", "# routes\n\n  198.18.3.2  # core\r\n\t# off: 198.18.9.9\nhttp://a.test/x\r\n",
       {"198.18.3.2", "http://a.test/x"}, {}},
      {"no final line end", "a.test", {"a.test"}, {}},
      {"two words", "a.test b.test\nc.test\n", {"c.test"}, {"1: one target a line, without spaces"}},
      {"control and 8-bit bytes", "a\x01.test\nb\xe9.test\nc.test\n", {"c.test"},
       {"1: target with a byte that is not printable ASCII", "2: target with a byte that is not printable ASCII"}},
      {"listed twice", "a.test\nb.test\na.test\n", {"a.test", "b.test"}, {"3: a.test is listed before"}},
      {"too long", std::string(256, 'a') + "\nb.test\n", {"b.test"}, {"1: target longer than 255 characters"}},
      {"NUL byte", std::string("a.te\0st\nb.test\n", 14), {"b.test"}, {"1: target with a byte that is not printable ASCII"}},
      {"empty", "", {}, {}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    // Every case writes to the same path, replacing the content left by the previous case.
    const std::string path = folder / "targets";
    // The temporary stream is closed, and so flushed, at the end of this statement, before
    // ReadTargetList opens the file. Binary mode writes the CR LF and NUL bytes exactly as given.
    std::ofstream(path, std::ios::binary) << c.content;
    const TTargetList list = ReadTargetList(path);
    EXPECT_EQ(list.Targets, c.targets) << c.name;
    std::vector<std::string> problems;
    for (const std::string& problem : c.problems) problems.push_back(path + ":" + problem);
    EXPECT_EQ(list.Problems, problems) << c.name;
  }
}

TEST(TargetList, KeepsAtMostTheLimitAndSaysWhichLinesAreLeftOut) {
  TempFolder folder;
  std::string content;
  for (size_t i = 0; i < kMaxTargets + 2; ++i) content += "t" + std::to_string(i) + ".test\n";
  std::ofstream(folder / "many") << content;
  const TTargetList list = ReadTargetList(folder / "many");
  EXPECT_EQ(list.Targets.size(), kMaxTargets);
  EXPECT_EQ(list.Problems, std::vector<std::string>{folder / "many" + ":" + std::to_string(kMaxTargets + 1) +
                                                    ": more than " + std::to_string(kMaxTargets) +
                                                    " targets: this line and those after it left out"});
}

// ParseTargetList takes the content and the name used in messages, with no file involved.
TEST(TargetList, AFileOfGarbageIsReportedByItsFirstLines) {
  std::string garbage;
  // 100000 bad lines still give only 20 numbered problems plus one summary line without a line
  // number, so the report stays bounded.
  for (int i = 0; i < 100000; ++i) garbage += "a b\n";
  const TTargetList list = ParseTargetList(garbage, "junk");
  EXPECT_TRUE(list.Targets.empty());
  // An ASSERT stops the test here, so the indexing below never runs past a shorter list.
  ASSERT_EQ(list.Problems.size(), 21u);
  EXPECT_EQ(list.Problems[0], "junk:1: one target a line, without spaces");
  EXPECT_EQ(list.Problems[19], "junk:20: one target a line, without spaces");
  EXPECT_EQ(list.Problems[20], "junk: more lines that are no targets");
}

// Each case fails before any line is parsed: a missing file, a directory, and a file one byte over
// 1 << 20 = 1048576 bytes. Each must throw std::runtime_error with a message naming the path.
TEST(TargetList, FilesThatCannotBeListsFailWithTheirName) {
  TempFolder folder;
  // Every byte is '#', so as lines it would be one comment; only the size check can reject it.
  std::ofstream(folder / "huge") << std::string((1 << 20) + 1, '#');
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder / "missing", "Cannot read the targets file " + folder / "missing"},
      {folder.Path(), "Cannot read the targets file " + folder.Path()},
      {folder / "huge", "The targets file " + folder / "huge" + " is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    try {
      ReadTargetList(c.path);
      // This is reached only when ReadTargetList returned instead of throwing.
      ADD_FAILURE() << c.path << " read";
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
}

}  // namespace
