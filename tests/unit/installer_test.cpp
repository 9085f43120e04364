// The uninstall entry the install step writes, and the running marker seen from other processes.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/installer.h"
#include "support/translate.h"
#include "tests/support/child_process.h"

namespace {

class TempDir {
public:
  TempDir() : path_(testing::TempDir() + "installer_" + std::to_string(getpid())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

TEST(Installer, Title) { EXPECT_EQ(AppTitle(), "Zentiq TraceRoute"); }

TEST(Installer, UninstallEntryValues) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"the value", "[Zentiq TraceRoute_is1]\nURLInfoAbout=http://a.example/\n", "http://a.example/"},
      {"CR LF, blanks, any letter case",
       "  [zentiq traceroute_IS1] \r\n urlinfoabout = http://b.example/ \r\n", "http://b.example/"},
      {"entry without the value", "[Zentiq TraceRoute_is1]\nDisplayName=x\n", ""},
      {"empty value", "[Zentiq TraceRoute_is1]\nURLInfoAbout=\n", ""},
      {"value of another entry only", "[Other_is1]\nURLInfoAbout=http://c.example/\n", "<default>"},
      {"value in another section after the entry",
       "[Zentiq TraceRoute_is1]\n[Other]\nURLInfoAbout=http://c.example/\n", ""},
      {"empty file", "", "<default>"},
      {"comments and junk", "; x\n# y\n\x01\x02garbage\n[Zentiq TraceRoute_is1]\nnot a pair\n=v\n", ""},
      {"later value counts",
       "[Zentiq TraceRoute_is1]\nURLInfoAbout=http://1.example/\nURLInfoAbout=http://2.example/\n",
       "http://2.example/"},
      {"equals in the value", "[Zentiq TraceRoute_is1]\nURLInfoAbout=http://x/?a=b\n", "http://x/?a=b"},
      {"no line end", "[Zentiq TraceRoute_is1]\nURLInfoAbout=http://d.example/", "http://d.example/"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write("uninstall.ini", c.file);
    EXPECT_EQ(ReadUninstallValue(file, "URLInfoAbout", "<default>"), c.expected);
  }
}

TEST(Installer, AbsentEntryGivesTheDefault) {
  TempDir dir;
  EXPECT_EQ(ReadUninstallValue(dir.Path() + "/none.ini", "URLInfoAbout", "<default>"), "<default>");
  // Running from the build tree there is no installed entry.
  EXPECT_EQ(HomePageAddress(), DefaultHomePageAddress());
  EXPECT_EQ(DefaultHomePageAddress().rfind("http://", 0), 0u);
}

TEST(Installer, ValuesThatAreNotTextAndUnreadableEntries) {
  TempDir dir;
  for (const char* typed : {"dword:00000001", "hex:41,42", "hex(2):41,00"}) {
    SCOPED_TRACE(typed);
    const std::string file =
        dir.Write("typed.ini", std::string("[Zentiq TraceRoute_is1]\nURLInfoAbout=") + typed + "\n");
    try {
      ReadUninstallValue(file, "URLInfoAbout", "<default>");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& error) {
      EXPECT_STREQ(error.what(), "Invalid data type for 'URLInfoAbout'");
    }
  }
  // A pipe nobody writes to reads as an empty file at once: no entry, so the default.
  const std::string pipe = dir.Path() + "/pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ReadUninstallValue(pipe, "URLInfoAbout", "<default>"), "<default>");
  // A folder where the file should be opens but cannot be read.
  std::filesystem::create_directories(dir.Path() + "/folder.ini");
  try {
    ReadUninstallValue(dir.Path() + "/folder.ini", "URLInfoAbout", "<default>");
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& error) {
    EXPECT_STREQ(error.what(), "Failed to get data for 'URLInfoAbout'");
  }
}

TEST(Installer, TheInstalledEntryNamesOurHomePage) {
  EXPECT_EQ(ReadUninstallValue(ZT_SOURCE_DIR "/packaging/uninstall.ini", "URLInfoAbout", "<default>"),
            DefaultHomePageAddress());
  EXPECT_EQ(UninstallFilePath(), ProgramFolder() + "../share/zentiq-traceroute/uninstall.ini");
  EXPECT_EQ(ProgramFolder(), std::string(ZT_BIN_DIR) + "/");
}

// Without /proc the program cannot learn its own folder. Files in the current directory are then
// not taken for the program's: no lang.txt and no uninstall entry from wherever the user stands.
// Run in a child with a mount namespace of its own, where an empty /proc hides the real one.
TEST(Installer, UnknownProgramFolderIsNotTheCurrentDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  TempDir dir;
  std::ofstream(dir.Path() + "/lang.txt") << "<TFormAboutBox-1>\nE=OK\nT=Stranger\n";
  const std::string outcome = test::RunInChild([&] {
    std::string outcome;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || chdir(dir.Path().c_str()) != 0) {
      outcome = "no namespace";
    } else {
      TTranslationTable table;
      LoadLanguageFile(LanguageFilePath(), table);
      outcome = "folder '" + ProgramFolder() + "', language file '" + LanguageFilePath() + "', uninstall file '" +
                UninstallFilePath() + "', " + (table.Empty() ? "no translations" : "translations");
    }
    return outcome;
  });
  EXPECT_EQ(outcome, "folder '', language file '', uninstall file '', no translations");
}

// The marker as another process sees it: a child takes it and holds it until told to end.
TEST(Installer, RunningMarkerIsVisibleToOtherProcesses) {
  TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  EXPECT_EQ(AppMutexPath(), dir.Path() + "/Zentiq TraceRoute.lock");
  EXPECT_FALSE(AppMutexExists());

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int handle = CreateAppMutex();
    const char ok = handle >= 0 && CreateAppMutex() == handle ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_TRUE(AppMutexExists());
  EXPECT_TRUE(AppMutexExists());  // asking does not take it away

  // Several copies may hold it at once, as with a named mutex.
  const int own = CreateAppMutex();
  EXPECT_GE(own, 0);

  (void)!write(release[1], "x", 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(AppMutexExists());  // still held by this process
  close(own);
  EXPECT_FALSE(AppMutexExists());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
