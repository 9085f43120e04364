// Files a user may pick or find beside the program, of every unkind shape: huge, holding NUL bytes,
// with megabyte lines or no line end at all, a folder, a file the user may not read, and a save to
// a full disk. Each gives its clear message or the specified result; nothing crashes, and nothing
// already on disk is lost beyond the file the user asked to overwrite. Results files are read
// through `zentiq-trace read`, as a script would; the rest through the support library.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/trace_file.h"
#include "support/translate.h"
#include "tests/support/program_run.h"
#include "tests/temp_folder.h"

// Cases below name only the fields they check.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::string_literals;

constexpr std::size_t kFiftyMegabytes = 50u * 1000 * 1000;
const std::string kHead = "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n";
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

std::size_t LineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Runs `work` in a child process and returns what it reported (the child's own limits, user and
// mounts stay its own).
std::string InChild(const std::function<std::string()>& work) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(report[0]);
    std::string outcome;
    try {
      outcome = work();
    } catch (const std::exception& e) {
      outcome = std::string("uncaught ") + e.what();
    }
    (void)!write(report[1], outcome.data(), outcome.size());
    _exit(0);
  }
  close(report[1]);
  std::string outcome;
  char buffer[4096];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) outcome += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return outcome;
}

TEST(HostileFiles, ResultsFilesReadThroughTheReadCommand) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string megabyteHost(1000 * 1000, 'h');
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;  // written before the run unless the case makes its own file
    std::vector<std::string> prefix;
    int status;
    std::string error;        // the message, as printed on stderr without --json
    std::string address;      // with --json, on success
    std::size_t rows;         // on success
    std::string firstHost;    // on success, when there are rows
  };
  const Case cases[] = {
      {"50 MB of line feeds", "lf.txt", kHead + std::string(kFiftyMegabytes, '\n'), {}, 1, "File too large\n"},
      {"50 MB without a line end", "oneline.txt", std::string(kFiftyMegabytes, 'x'), {}, 1, "File too large\n"},
      {"NUL bytes in the cells", "nul.txt",
       "T\0\r\n\r\nA\0B\r\n1\t198.18.0.1\tna\0me\t1ms\r\n"s, {}, 0, "", std::string("A\0B", 3), 1,
       std::string("na\0me", 5)},
      {"a 1 MB line", "wide.txt", kHead + "1\t198.18.0.1\t" + megabyteHost + "\t1ms\r\n", {}, 0, "", "A", 1,
       megabyteHost},
      {"no line end at all", "title.txt", "Trace Route for A by Zentiq Trace", {}, 0, "", "", 0},
      {"a folder", "folder", "", {}, 1, "File access denied\n"},
      {"a file that is not there", "absent.txt", "", {}, 1, "File not found\n"},
      {"a file the user may not read", "secret.txt", kHead, kAsNobody, 1, "File access denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = folder / c.name;
    if (c.name == "folder") {
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    } else if (c.name != "absent.txt") {
      WriteBytes(name, c.bytes);
      ASSERT_EQ(chmod(name.c_str(), c.prefix.empty() ? 0644 : 0600), 0);
    }

    const ProgramRun run = RunZentiqTrace({"read", "--json", name}, c.prefix);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      const auto json = nlohmann::json::parse(run.out);
      // JSON carries each byte as one character (\u0000 for NUL).
      auto bytes = [](const std::string& utf8) {
        std::string text;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
          const auto byte = static_cast<unsigned char>(utf8[i]);
          if (byte >= 0xC0) text += static_cast<char>((byte & 0x03) << 6 | (utf8[++i] & 0x3F));
          else text += utf8[i];
        }
        return text;
      };
      EXPECT_EQ(bytes(json["address"].get<std::string>()), c.address);
      ASSERT_EQ(json["rows"].size(), c.rows);
      if (c.rows > 0) {
        EXPECT_TRUE(bytes(json["rows"][0]["host"].get<std::string>()) == c.firstHost);
      }
    } else {
      // With --json the error is the JSON object on stdout.
      EXPECT_EQ(run.err, "");
      const auto json = nlohmann::json::parse(run.out);
      EXPECT_EQ(json["error"], "EInOutError");
      EXPECT_EQ(json["message"].get<std::string>() + "\n", c.error);
    }
    // Reading never changes the file.
    if (c.name != "folder" && c.name != "absent.txt") {
      EXPECT_EQ(ReadBytes(name).size(), c.bytes.size());
    }
  }

  // The human form of a failed read: the table of the rows read before the limit, then the error.
  const ProgramRun run = RunZentiqTrace({"read", folder / "lf.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "File too large\n");
  EXPECT_EQ(LineCount(run.out), 1 + kTraceFileMaxRows);
}

// The language file beside the program is read whole or not at all; its shape never hurts.
TEST(HostileFiles, LanguageFilesOfEveryShape) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  std::string entry = "<TFormAboutBox-1>\r\nE=OK\r\nT=Gut\r\n";
  std::string fifty;
  fifty.reserve(kFiftyMegabytes + entry.size());
  while (fifty.size() < kFiftyMegabytes) fifty += entry;
  const std::string megabyte(1000 * 1000, 'w');
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    std::string translation;  // of OK in TFormAboutBox; empty: none
  };
  const Case cases[] = {
      {"50 MB of entries", "fifty.txt", fifty, "Gut"},
      {"50 MB of line feeds", "lf.txt", std::string(kFiftyMegabytes, '\n'), ""},
      {"50 MB without a line end", "oneline.txt", "<TFormAboutBox-1>" + std::string(kFiftyMegabytes, 'x'), ""},
      {"a NUL byte ends the text", "nul.txt", "<TFormAboutBox-1>\nE=OK\nT=Gut\n\0\nE=OK\nT=Bad\n"s,
       "Gut"},
      {"a 1 MB translation", "wide.txt", "<TFormAboutBox-1>\nE=OK\nT=" + megabyte + "\n", megabyte},
      {"no line end at all", "title.txt", "<TFormAboutBox-1>", ""},
      {"a folder", "folder", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = folder / c.name;
    if (c.name == "folder")
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    else
      WriteBytes(name, c.bytes);
    TTranslationTable table;
    LoadLanguageFile(name, table);
    const std::string* found = table.Find("TFormAboutBox", "OK");
    EXPECT_EQ(found ? *found : std::string(), c.translation);
  }

  // A file the user may not read counts as missing.
  const std::string secret = WriteBytes(folder / "secret.txt", entry);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string outcome = InChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return std::string("still root");
    TTranslationTable table;
    LoadLanguageFile(secret, table);
    return std::string(table.Empty() ? "nothing loaded" : "loaded");
  });
  EXPECT_EQ(outcome, "nothing loaded");
}

// Saving to a disk without room: the save fails with "Disk full", other files on the disk stay as
// they were, and only the file the user chose to overwrite is cut short. The disk is a 64 KiB tmpfs
// mounted in a mount namespace of a child, so nothing outside the test sees it.
TEST(HostileFiles, SavingToAFullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  TempFolder folder;
  const std::string disk = folder / "disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  const std::string outcome = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("no tmpfs");
    std::string report;
    auto save = [&](const std::string& name, const std::vector<TTraceFileRow>& rows) {
      try {
        WriteTraceFile(disk + "/" + name, "A", rows);
        report += name + " saved; ";
      } catch (const EInOutError& e) {
        report += name + " " + e.what() + "; ";
      }
    };
    const std::vector<TTraceFileRow> small = {{"1", "198.18.0.1", "router", "1ms"}};
    std::vector<TTraceFileRow> large;
    for (int i = 0; i < 400; ++i) large.push_back({std::to_string(i), "198.18.0.1", std::string(250, 'h'), "1ms"});
    save("kept.txt", small);
    save("overwritten.txt", small);
    save("large.txt", large);
    save("overwritten.txt", large);
    std::string address;
    std::vector<TTraceFileRow> rows;
    ReadTraceFile(disk + "/kept.txt", address, rows);
    report += rows == small ? "kept.txt intact; " : "kept.txt changed; ";
    report += ReadBytes(disk + "/overwritten.txt").size() < FormatTraceFile("A", large).size() ? "overwritten.txt cut"
                                                                                              : "overwritten.txt whole";
    if (umount(disk.c_str()) != 0) report += "; not unmounted";
    return report;
  });
  EXPECT_EQ(outcome,
            "kept.txt saved; overwritten.txt saved; large.txt Disk full; overwritten.txt Disk full; "
            "kept.txt intact; overwritten.txt cut");
}

}  // namespace
