// The version reader: our own program's block, blocks of our making in small ELF files, and
// files that have no block or only a broken one.

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/module_file_name.h"
#include "support/elf_sections.h"
#include "support/version_info.h"
#include "tests/support/child_process.h"
#include "tests/temp_folder.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::pair<std::string, std::string>>;

const std::string kOurProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

// A minimal relocatable ELF file: the null section, the given sections, then the section names.
struct ElfSection {
  std::string name;
  std::string content;
  std::uint32_t type = 1;  // SHT_PROGBITS
};

struct ElfOptions {
  bool wide = true;
  bool bigEndian = false;
  bool extendedNumbering = false;  // count and names index kept in the null section
};

class ElfWriter {
public:
  explicit ElfWriter(ElfOptions options) : o_(options) {}

  std::string Build(const std::vector<ElfSection>& sections) {
    const std::size_t headerSize = o_.wide ? 64 : 52;
    const std::size_t entrySize = o_.wide ? 64 : 40;
    std::string image(headerSize, '\0');

    std::string names(1, '\0');
    struct Placed {
      std::uint32_t name, type;
      std::uint64_t offset, size;
    };
    std::vector<Placed> placed;
    for (const ElfSection& section : sections) {
      const auto nameOffset = static_cast<std::uint32_t>(names.size());
      names += section.name + '\0';
      placed.push_back({nameOffset, section.type, image.size(), section.content.size()});
      if (section.type != 8) image += section.content;
    }
    const auto namesName = static_cast<std::uint32_t>(names.size());
    names += std::string(".shstrtab") + '\0';
    placed.push_back({namesName, 3, image.size(), names.size()});
    image += names;
    while (image.size() % 8) image += '\0';

    const std::uint64_t tableOffset = image.size();
    const std::uint64_t count = placed.size() + 1;
    const std::uint64_t namesIndex = placed.size();
    std::string null(entrySize, '\0');
    if (o_.extendedNumbering) {
      Put(null, o_.wide ? 32 : 20, count, o_.wide ? 8 : 4);
      Put(null, o_.wide ? 40 : 24, namesIndex, 4);
    }
    image += null;
    for (const Placed& p : placed) {
      std::string entry(entrySize, '\0');
      Put(entry, 0, p.name, 4);
      Put(entry, 4, p.type, 4);
      Put(entry, o_.wide ? 24 : 16, p.offset, o_.wide ? 8 : 4);
      Put(entry, o_.wide ? 32 : 20, p.size, o_.wide ? 8 : 4);
      image += entry;
    }

    image.replace(0, 4, "\x7f" "ELF");
    image[4] = o_.wide ? 2 : 1;
    image[5] = o_.bigEndian ? 2 : 1;
    image[6] = 1;
    Put(image, 16, 1, 2);  // relocatable
    Put(image, 20, 1, 4);
    Put(image, o_.wide ? 40 : 32, tableOffset, o_.wide ? 8 : 4);
    const std::size_t tail = o_.wide ? 58 : 46;
    Put(image, tail - 6, headerSize, 2);
    Put(image, tail, entrySize, 2);
    Put(image, tail + 2, o_.extendedNumbering ? 0 : count, 2);
    Put(image, tail + 4, o_.extendedNumbering ? 0xFFFF : namesIndex, 2);
    return image;
  }

  void Put(std::string& bytes, std::size_t at, std::uint64_t value, int width) const {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (o_.bigEndian ? width - 1 - i : i);
      bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }

private:
  ElfOptions o_;
};

std::string ElfWithBlock(const std::string& block, ElfOptions options = {}) {
  return ElfWriter(options).Build({{".text", "\x90\x90\xc3"}, {".zt_version", block}, {".comment", "made here"}});
}

void ExpectNothing(const TVersionInfo& info) {
  SCOPED_TRACE(info.FileName());
  EXPECT_FALSE(info.Valid());
  EXPECT_EQ(info.TranslationKey(), "");
  EXPECT_FALSE(info.FixedInfo().has_value());
  EXPECT_EQ(info.StringValue("FileVersion"), "");
  EXPECT_EQ(info.Comments(), "");
  EXPECT_EQ(info.LegalCopyright(), "");
  EXPECT_EQ(info.FileVersion(), "");
  EXPECT_EQ(info.FileVersionNumber().Most, 0u);
  EXPECT_EQ(info.FileVersionNumber().Least, 0u);
}

TEST(VersionInfo, OurProgramCarriesTheProjectVersion) {
  TVersionInfo info(kOurProgram);
  ASSERT_TRUE(info.Valid()) << kOurProgram;
  EXPECT_EQ(info.FileName(), kOurProgram);
  EXPECT_EQ(info.TranslationKey(), "0C0904E4");
  EXPECT_EQ(info.FileVersion(), "1.0.5.5");
  EXPECT_EQ(info.StringValue("FileVersion"), "1.0.5.5");
  EXPECT_EQ(info.StringValue("ProductName"), "Zentiq TraceRoute");
  EXPECT_EQ(info.Comments(), "Multithreaded Trace/Whois Utility");
  EXPECT_EQ(info.LegalCopyright(), "Copyright (C) 2026 Zentiq");
  EXPECT_EQ(info.StringValue("NoSuchEntry"), "");
  const auto fixed = info.FixedInfo();
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->FileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->FileVersionLS, 0x00050005u);
  EXPECT_EQ(info.FileVersionNumber().Most, 0x00010000u);
  EXPECT_EQ(info.FileVersionNumber().Least, 0x00050005u);
  EXPECT_EQ(VersionNumberToString(fixed->FileVersionMS, fixed->FileVersionLS), "1.0.5.5");

  // The handle is where the section lies, as an independent walk over the whole image finds it.
  const std::string image = ReadBytes(kOurProgram);
  const auto place = FindElfSection(image, ".zt_version");
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(info.Handle(), place->Offset);
  EXPECT_EQ(info.Size(), place->Size);
  EXPECT_EQ(info.Buffer(), image.substr(place->Offset, place->Size));
}

TEST(VersionInfo, VersionOptionPrintsTheVersionFromTheProgramsOwnFile) {
  const test::ProcessResult run = test::RunProcess({kOurProgram, "--version"});
  EXPECT_EQ(run.out, "Zentiq TraceRoute 1.0.5.5\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(VersionInfo, FilesWithoutABlockAreNotValid) {
  TempFolder folder;
  ::mkfifo((folder / "fifo").c_str(), 0600);  // must not hold the reader up
  const std::string names[] = {
      ModuleFileName(),  // this test program carries no block
      "/bin/sh",
      folder / "does-not-exist",
      folder.Path(),
      folder / "fifo",
      "/dev/null",
      "",
      WriteBytes(folder / "text", "ZtVersionInfo1\0\\=00010000 00050005\0"s),
      WriteBytes(folder / "empty", ""),
      WriteBytes(folder / "elf-without", ElfWriter({}).Build({{".text", "x"}, {".data", "y"}})),
  };
  for (const std::string& name : names) {
    TVersionInfo info(name);
    ExpectNothing(info);
    EXPECT_EQ(info.Size(), 0u) << name;
  }
}

TEST(VersionInfo, OwnVersionInfoReadsTheRunningProgram) {
  const std::string self = ModuleFileName();
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_NE(self.find("version_info_test"), std::string::npos);
  const auto own = OwnVersionInfo();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->FileName(), "/proc/self/exe");
  ExpectNothing(*own);
}

// A program whose file was replaced while it runs (a rebuild, an upgrade) still reads its own
// block, and names its file without the link's " (deleted)". The copy is deleted while the program
// stands stopped right after its exec, before it has read anything.
TEST(VersionInfo, ProgramWhoseFileWasDeletedStillReadsItsVersion) {
  TempFolder folder;
  const std::string copy = folder / "zentiq-trace";
  std::filesystem::copy_file(kOurProgram, copy);
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execl(copy.c_str(), "zentiq-trace", "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the program did not stop at its exec";
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  ASSERT_EQ(::ptrace(PTRACE_DETACH, child, nullptr, nullptr), 0);
  std::string printed;
  char buffer[256];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(got));
  ::close(output[0]);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(printed, "Zentiq TraceRoute 1.0.5.5\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(VersionInfo, BlocksOfEveryElfKind) {
  const std::string block = EncodeVersionBlock({
      {"\\", "00020001 00000011 00020001 00000011"},
      {"\\VarFileInfo\\Translation", "040904B0 0C0904E4"},
      {"\\StringFileInfo\\040904B0\\FileVersion", "2.1 beta"},
      {"\\StringFileInfo\\040904B0\\Comments", "first translation"},
      {"\\StringFileInfo\\0C0904E4\\Comments", "second translation"},
  });
  TempFolder folder;
  for (const ElfOptions options : {ElfOptions{true, false, false}, ElfOptions{false, false, false},
                                   ElfOptions{true, true, false}, ElfOptions{false, true, false},
                                   ElfOptions{true, false, true}, ElfOptions{false, true, true}}) {
    SCOPED_TRACE(std::string(options.wide ? "64" : "32") + (options.bigEndian ? " big" : " little") +
                 (options.extendedNumbering ? " extended" : ""));
    TVersionInfo info(WriteBytes(folder / "kind", ElfWithBlock(block, options)));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.Size(), block.size());
    // Only the first pair of the table counts.
    EXPECT_EQ(info.TranslationKey(), "040904B0");
    EXPECT_EQ(info.Comments(), "first translation");
    EXPECT_EQ(info.FileVersion(), "2.1 beta");
    EXPECT_EQ(info.FileVersionNumber().Most, 0x00020001u);
    EXPECT_EQ(info.FileVersionNumber().Least, 0x00000011u);
  }
}

TEST(VersionInfo, EdgeCasesOfTheBlock) {
  struct Case {
    const char* what;
    Entries entries;
    std::string key, comments, fileVersion;
    bool hasFixed;
  };
  const Case cases[] = {
      {"FileVersion text missing: the fixed block's number",
       {{"\\", "00020001 00000011"}, {"\\VarFileInfo\\Translation", "0C0904E4"}},
       "0C0904E4", "", "2.1.0.17", true},
      {"language 0409, code page 04B0",
       {{"\\VarFileInfo\\Translation", "040904B0"}, {"\\StringFileInfo\\040904B0\\Comments", "c"}},
       "040904B0", "c", "", false},
      {"lower-case digits in the table give an upper-case key",
       {{"\\VarFileInfo\\Translation", "0c0904e4"}, {"\\StringFileInfo\\0C0904E4\\Comments", "c"}},
       "0C0904E4", "c", "", false},
      {"paths in any letter case",
       {{"\\varfileinfo\\TRANSLATION", "0C0904E4"}, {"\\stringfileinfo\\0c0904e4\\COMMENTS", "c"}},
       "0C0904E4", "c", "", false},
      {"no translation table: strings looked up under an empty key",
       {{"\\", "00010000 00050005"},
        {"\\StringFileInfo\\0C0904E4\\Comments", "unreachable"},
        {"\\StringFileInfo\\0C0904E4\\FileVersion", "unreachable"},
        {"\\StringFileInfo\\\\Comments", "under the empty key"}},
       "", "under the empty key", "1.0.5.5", true},
      {"malformed table", {{"\\VarFileInfo\\Translation", "0C09"}, {"\\", "1 2"}}, "", "", "0.1.0.2", true},
      {"table of non-hex digits", {{"\\VarFileInfo\\Translation", "0C09XYZ1"}}, "", "", "", false},
      {"malformed fixed block", {{"\\", "00010000"}, {"\\VarFileInfo\\Translation", "0C0904E4"}}, "0C0904E4", "", "",
       false},
      {"fixed numbers wider than 32 bits", {{"\\", "100000000 1"}}, "", "", "", false},
      {"empty FileVersion text falls back",
       {{"\\", "FFFFFFFF 0"}, {"\\VarFileInfo\\Translation", "0C0904E4"}, {"\\StringFileInfo\\0C0904E4\\FileVersion", ""}},
       "0C0904E4", "", "65535.65535.0.0", true},
      {"first of two equal paths wins",
       {{"\\VarFileInfo\\Translation", "0C0904E4"},
        {"\\StringFileInfo\\0C0904E4\\Comments", "one"},
        {"\\StringFileInfo\\0C0904E4\\Comments", "two"}},
       "0C0904E4", "one", "", false},
      {"value with = and blanks",
       {{"\\VarFileInfo\\Translation", "0C0904E4"}, {"\\StringFileInfo\\0C0904E4\\Comments", " a = b "}},
       "0C0904E4", " a = b ", "", false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVersionInfo info(WriteBytes(folder / "edge", ElfWithBlock(EncodeVersionBlock(c.entries))));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.TranslationKey(), c.key);
    EXPECT_EQ(info.Comments(), c.comments);
    EXPECT_EQ(info.FileVersion(), c.fileVersion);
    EXPECT_EQ(info.FixedInfo().has_value(), c.hasFixed);
    EXPECT_EQ(info.LegalCopyright(), "");
  }
}

TEST(VersionInfo, QueryPathsLongerThan255CharactersFindNothing) {
  TempFolder folder;
  const std::string prefix = "\\StringFileInfo\\0C0904E4\\";
  const std::string fits(255 - prefix.size(), 'n');
  const std::string tooLong(256 - prefix.size(), 'n');
  TVersionInfo info(WriteBytes(folder / "long", ElfWithBlock(EncodeVersionBlock(
                                                    {{"\\VarFileInfo\\Translation", "0C0904E4"},
                                                     {prefix + fits, "fits"},
                                                     {prefix + tooLong, "too long"}}))));
  ASSERT_TRUE(info.Valid());
  EXPECT_EQ(info.StringValue(fits), "fits");
  EXPECT_EQ(info.StringValue(tooLong), "");
}

TEST(VersionInfo, BrokenBlocksAndTablesAreNotValid) {
  const std::string good = EncodeVersionBlock({{"\\VarFileInfo\\Translation", "0C0904E4"}});
  TempFolder folder;
  struct Case {
    const char* what;
    std::string image;
  };
  std::string bigBlock = good + std::string(kMaxVersionBlockSize, 'x');
  std::vector<Case> cases = {
      {"block without the mark", ElfWithBlock("ZtVersionInfo2\0\\=1 2\0"s)},
      {"mark without its zero", ElfWithBlock("ZtVersionInfo1")},
      {"empty section", ElfWithBlock("")},
      {"block larger than 64 KiB", ElfWithBlock(bigBlock)},
      {"section without content in the file",
       ElfWriter({}).Build({{".zt_version", good, 8}})},
      {"name only similar", ElfWriter({}).Build({{".zt_versions", good}, {".zt_versio", good}})},
  };
  const std::string base = ElfWithBlock(good);
  auto patched = [&](std::size_t at, std::uint64_t value, int width) {
    std::string image = base;
    ElfWriter({}).Put(image, at, value, width);
    return image;
  };
  const std::uint64_t tableOffset = base.size() - 5 * 64;  // null, three sections, the names
  cases.push_back({"table beyond the end", patched(40, base.size(), 8)});
  cases.push_back({"table offset near 2^64", patched(40, ~std::uint64_t{0} - 10, 8)});
  cases.push_back({"no table", patched(40, 0, 8)});
  cases.push_back({"entries too small", patched(58, 16, 2)});
  cases.push_back({"more entries than the file holds", patched(60, 0xFFFE, 2)});
  cases.push_back({"names index out of range", patched(62, 40, 2)});
  cases.push_back({"extended count far too large", [&] {
                     std::string image = patched(60, 0, 2);
                     ElfWriter({}).Put(image, tableOffset + 32, ~std::uint64_t{0}, 8);
                     return image;
                   }()});
  cases.push_back({"section content beyond the end", patched(tableOffset + 2 * 64 + 24, base.size() - 4, 8)});
  cases.push_back({"section size near 2^64", patched(tableOffset + 2 * 64 + 32, ~std::uint64_t{0}, 8)});
  cases.push_back({"names beyond the end", patched(tableOffset + 4 * 64 + 24, base.size(), 8)});
  cases.push_back({"name offset beyond the names", patched(tableOffset + 2 * 64, 0xFFFFFFF0u, 4)});
  cases.push_back({"unknown class", patched(4, 3, 1)});
  cases.push_back({"unknown byte order", patched(5, 0, 1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVersionInfo info(WriteBytes(folder / "broken", c.image));
    ExpectNothing(info);
  }
  // The unpatched image does hold the block, so each case above failed for its own fault.
  EXPECT_TRUE(TVersionInfo(WriteBytes(folder / "good", base)).Valid());

  // Every shorter prefix of a good file is either still whole enough or simply not valid.
  for (std::size_t length = 0; length < base.size(); length += 3) {
    TVersionInfo info(WriteBytes(folder / "short", base.substr(0, length)));
    EXPECT_FALSE(info.Valid()) << length;
  }
}

TEST(VersionNumberToString, FourSixteenBitParts) {
  EXPECT_EQ(VersionNumberToString(0x00010000, 0x00050005), "1.0.5.5");
  EXPECT_EQ(VersionNumberToString(0x00020001, 0x00000011), "2.1.0.17");
  EXPECT_EQ(VersionNumberToString(0xFFFFFFFF, 0xFFFF0000), "65535.65535.65535.0");
  EXPECT_EQ(VersionNumberToString(0, 0), "0.0.0.0");
}

TEST(VerQueryValue, WalksEntriesUpToTheEmptyOne) {
  const std::string block = "ZtVersionInfo1\0no equals sign\0a=1\0\0b=2\0"s;
  EXPECT_EQ(VerQueryValue(block, "a").value_or("?"), "1");
  EXPECT_FALSE(VerQueryValue(block, "b").has_value());
  EXPECT_FALSE(VerQueryValue(block, "no equals sign").has_value());
  // A last entry without its zero still counts.
  EXPECT_EQ(VerQueryValue("ZtVersionInfo1\0x=last"s, "x").value_or("?"), "last");
  EXPECT_FALSE(VerQueryValue("", "x").has_value());
  EXPECT_FALSE(VerQueryValue("ZtVersionInfo1", "x").has_value());
}

}  // namespace
