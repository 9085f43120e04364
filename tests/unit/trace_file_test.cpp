// The trace results file: bytes written, reading rules, file errors and the round trip.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/trace_file.h"
#include "tests/support/child_process.h"
#include "tests/temp_folder.h"

namespace {

using Rows = std::vector<TTraceFileRow>;

// Checks the trace results file from both ends. WriteTraceFile and FormatTraceFile must produce a
// title line, an empty line, the address, and one TAB-separated row per hop, every line ending in
// CR LF. ReadTraceFile and ParseTraceFile must turn such bytes back into the address and
// TTraceFileRow values. Most tests write into a TempFolder and compare ReadBytes output with
// literal text, so the exact byte layout is pinned down. Failures go through ExpectInOutError,
// which demands an EInOutError with both a fixed message and a code. Describe prints rows as
// bracketed, pipe-separated cells so a failed comparison shows what was parsed.
std::string Describe(const Rows& rows) {
  std::ostringstream text;
  for (const auto& row : rows) text << "[" << row.Hop << "|" << row.IP << "|" << row.Host << "|" << row.Time << "]";
  return text.str();
}

TEST(WriteTraceFile, TwoHopTableByteForByte) {
  TempFolder folder;
  const std::string name = folder / "two.trace.txt";
  const Rows rows = {{"1", "192.168.0.1", "N1", "2ms"}, {"2", "10.0.0.1", "N2", "15ms"}};
  WriteTraceFile(name, "http://example.com/", rows);
  // The title embeds the address, the address is repeated alone on the third line, and each row
  // joins its four cells with TABs in Hop, IP, Host, Time order.
  const std::string expected =
      "Trace Route for http://example.com/ by Zentiq Trace\r\n"
      "\r\n"
      "http://example.com/\r\n"
      "1\t192.168.0.1\tN1\t2ms\r\n"
      "2\t10.0.0.1\tN2\t15ms\r\n";
  EXPECT_EQ(ReadBytes(name), expected);
  // FormatTraceFile must give the very bytes the file holds, so saving adds nothing beyond the
  // formatted text.
  EXPECT_EQ(FormatTraceFile("http://example.com/", rows), expected);
}

// An IPv6 trace's file: the same layout, the address in the IP column, read back as written.
TEST(WriteTraceFile, IPv6TableByteForByteAndBack) {
  TempFolder folder;
  // This is the name DefaultTraceFileName gives this address further down, so the hyphenated form
  // must be creatable.
  const std::string name = folder / "2001-2--a.trace.txt";
  const Rows rows = {{"1", "2001:2::2", "r1.lab.test", "2ms"},
                     {"2", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "unknown", "15ms"}};
  // The brackets around the IPv6 literal stay in both the title and the address line.
  WriteTraceFile(name, "http://[2001:2::a]/", rows);
  EXPECT_EQ(ReadBytes(name),
            "Trace Route for http://[2001:2::a]/ by Zentiq Trace\r\n"
            "\r\n"
            "http://[2001:2::a]/\r\n"
            "1\t2001:2::2\tr1.lab.test\t2ms\r\n"
            "2\t2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\tunknown\t15ms\r\n");
  std::string address;
  Rows read;
  ReadTraceFile(name, address, read);
  EXPECT_EQ(address, "http://[2001:2::a]/");
  EXPECT_EQ(read, rows);
}

TEST(WriteTraceFile, EmptyTableIsThreeLinesAndBlankRowIsThreeTabs) {
  TempFolder folder;
  WriteTraceFile(folder / "empty", "A", {});
  EXPECT_EQ(ReadBytes(folder / "empty"), "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n");
  // Stale values in the outputs show that a read replaces the address and the rows rather than
  // appending to them.
  std::string address = "stale";
  Rows rows = {{"x", "y", "z", "w"}};
  ReadTraceFile(folder / "empty", address, rows);
  EXPECT_EQ(address, "A");
  EXPECT_TRUE(rows.empty());

  // Empty cells still write their three TABs, and an empty address leaves the title with two
  // spaces and an empty third line.
  WriteTraceFile(folder / "blank", "", {{"", "", "", ""}, {"3", "", "", ""}});
  EXPECT_EQ(ReadBytes(folder / "blank"), "Trace Route for  by Zentiq Trace\r\n\r\n\r\n\t\t\t\r\n3\t\t\t\r\n");
}

TEST(WriteTraceFile, TruncatesALongerFile) {
  TempFolder folder;
  const std::string name = folder / "old";
  // The old content is far longer than the new one; the expected bytes show none of its tail
  // survives, so the write truncates.
  WriteBytes(name, std::string(5000, 'x'));
  WriteTraceFile(name, "h", {});
  EXPECT_EQ(ReadBytes(name), "Trace Route for h by Zentiq Trace\r\n\r\nh\r\n");
}

TEST(ReadTraceFile, ReadingRules) {
  // Each case names itself for SCOPED_TRACE, gives the raw bytes, and gives the address and rows
  // they must read as.
  struct Case {
    const char* what;
    std::string bytes;
    std::string address;
    Rows rows;
  };
  const std::string head = "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n";
  // Cells split at the first three TABs and any further TABs stay in Time. With fewer TABs the
  // last piece is the Time, so "7\tip\t9ms" reads as Hop 7, IP ip, empty Host, Time 9ms. A lone CR
  // is dropped, a Ctrl-Z ends the input, and fewer than three lines give an empty address and no
  // rows.
  const Case cases[] = {
      {"as written", head + "1\t192.168.0.1\tN1\t2ms\r\n2\t10.0.0.1\tN2\t15ms\r\n", "A",
       {{"1", "192.168.0.1", "N1", "2ms"}, {"2", "10.0.0.1", "N2", "15ms"}}},
      {"LF only", "Trace Route for A by Zentiq Trace\n\nA\n1\t192.168.0.1\tN1\t2ms\n2\t10.0.0.1\tN2\t15ms\n", "A",
       {{"1", "192.168.0.1", "N1", "2ms"}, {"2", "10.0.0.1", "N2", "15ms"}}},
      {"last line without line end", head + "1\ta\tb\tc", "A", {{"1", "a", "b", "c"}}},
      {"extra empty line", head + "1\ta\tb\tc\r\n\r\n", "A", {{"1", "a", "b", "c"}, {"", "", "", ""}}},
      {"surplus TABs stay in the time", head + "1\ta\tb\tc\td\t\r\n", "A", {{"1", "a", "b", "c\td\t"}}},
      {"no TAB: all in the time", head + "just text\r\n", "A", {{"", "", "", "just text"}}},
      {"one TAB", head + "7\t9ms\r\n", "A", {{"7", "", "", "9ms"}}},
      {"two TABs", head + "7\tip\t9ms\r\n", "A", {{"7", "ip", "", "9ms"}}},
      {"blank row", head + "\t\t\t\r\n", "A", {{"", "", "", ""}}},
      {"lone CR dropped", head + "1\t10.0.0.1\r\tN\t2ms\r\r\n", "A", {{"1", "10.0.0.1", "N", "2ms"}}},
      {"lone CR after the last line end is one more line", head + "\r", "A", {{"", "", "", ""}}},
      {"Ctrl-Z ends the file", head + "1\ta\tb\tc\r\n\x1a" "2\td\te\tf\r\n", "A", {{"1", "a", "b", "c"}}},
      {"Ctrl-Z inside a line", head + "1\tx\x1ay\r\n", "A", {{"1", "", "", "x"}}},
      {"Ctrl-Z in the address", "t\r\n\r\nAB\x1a" "CD\r\n1\t2\t3\t4\r\n", "AB", {}},
      {"empty file", "", "", {}},
      {"one line", "Trace Route for A by Zentiq Trace\r\n", "", {}},
      {"two lines", "Trace Route for A by Zentiq Trace\r\n\r\n", "", {}},
      {"address without line end", "t\r\n\r\nA", "A", {}},
      {"title and empty line unchecked", "anything\nat all\nthe address\n1\t2\t3\t4\n", "the address",
       {{"1", "2", "3", "4"}}},
      {"8-bit and NUL bytes kept", head + std::string("\xff\t\x80\t\0\t\xe9ms\r\n", 11), "A",
       {{"\xff", "\x80", std::string(1, '\0'), "\xe9ms"}}},
      {"fields not validated", head + "hop\tnot an address\tunknown\tlate\r\n", "A",
       {{"hop", "not an address", "unknown", "late"}}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is checked twice, parsed in memory and read from a file with the same bytes, so
    // both paths must agree.
    const TTraceFile parsed = ParseTraceFile(c.bytes);
    EXPECT_EQ(parsed.Address, c.address);
    EXPECT_EQ(parsed.Rows, c.rows) << Describe(parsed.Rows);

    const std::string name = folder / "case.txt";
    WriteBytes(name, c.bytes);
    std::string address;
    Rows rows;
    ReadTraceFile(name, address, rows);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(rows, c.rows) << Describe(rows);
  }
}

// The file is read in pieces; a line, or a CR LF pair, that straddles two pieces reads whole.
TEST(ReadTraceFile, LongLinesAcrossReadPiecesReadWhole) {
  TempFolder folder;
  // The host cell starts at byte 51; these lengths put the row's CR at bytes 65534 to 65536.
  for (std::size_t hostLength : {65479, 65480, 65481, 200000}) {
    const std::string host(hostLength, 'h');
    // The short second row checks that the row after the long one still starts where it should.
    const Rows rows = {{"1", "10.0.0.1", host, "2ms"}, {"2", "10.0.0.2", "n", "3ms"}};
    WriteTraceFile(folder / "long", "A", rows);
    std::string address;
    Rows read;
    ReadTraceFile(folder / "long", address, read);
    EXPECT_EQ(address, "A");
    // ASSERT stops the whole test, so a lost or split row does not go on to index past the vector.
    ASSERT_EQ(read.size(), 2u) << hostLength;
    EXPECT_EQ(read[0].Host.size(), hostLength);
    EXPECT_EQ(read, rows);
  }
}

// Property: any texts without TAB, CR, LF and Ctrl-Z come back unchanged, row for row.
TEST(ReadTraceFile, RoundTripOfRandomCellTexts) {
  // A fixed seed makes any failing trial repeatable; its number is printed with the failure.
  std::mt19937 random(20261212);
  // Draws a length from 0 to maxLength, then fills it with random bytes. TAB, CR, LF and Ctrl-Z
  // are redrawn rather than counted, so the result has exactly the drawn length.
  auto text = [&random](int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string result;
    for (int n = length(random); n > 0;) {
      const char c = static_cast<char>(byte(random));
      if (c == '\t' || c == '\r' || c == '\n' || c == '\x1a') continue;
      result += c;
      --n;
    }
    return result;
  };
  TempFolder folder;
  const std::string name = folder / "round.txt";
  for (int trial = 0; trial < 300; ++trial) {
    const std::string address = text(60);
    // Zero to 60 rows, so a table with no rows is also tried.
    Rows rows(std::uniform_int_distribution<int>(0, 60)(random));
    // Each column gets its own maximum length, and the Host cell is the longest.
    for (auto& row : rows) row = {text(4), text(16), text(80), text(8)};
    WriteTraceFile(name, address, rows);
    std::string readAddress;
    Rows readRows;
    ReadTraceFile(name, readAddress, readRows);
    ASSERT_EQ(readAddress, address) << "trial " << trial;
    ASSERT_EQ(readRows, rows) << "trial " << trial;
    // The in-memory pair must round-trip the rows as well, not only the file path.
    const TTraceFile parsed = ParseTraceFile(FormatTraceFile(address, rows));
    ASSERT_EQ(parsed.Rows, rows) << "trial " << trial;
  }
}

// Fails the test if the operation returns normally. Compares both the message text and ErrorCode,
// so a right message with a wrong code still fails.
void ExpectInOutError(const std::function<void()>& operation, int code, const char* message) {
  try {
    operation();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), message);
    EXPECT_EQ(e.ErrorCode(), code);
  }
}

TEST(TraceFileErrors, MissingFileFolderAndBadNames) {
  TempFolder folder;
  std::string address;
  Rows rows;
  // A missing file in an existing folder is code 2, while a missing folder, an empty name, or a
  // bad name component is code 3.
  ExpectInOutError([&] { ReadTraceFile(folder / "absent.txt", address, rows); }, 2, "File not found");
  ExpectInOutError([&] { ReadTraceFile(folder / "no-folder/absent.txt", address, rows); }, 3, "Invalid filename");
  ExpectInOutError([&] { ReadTraceFile("", address, rows); }, 3, "Invalid filename");
  ExpectInOutError([&] { WriteTraceFile(folder / "no-folder/x.txt", "A", {}); }, 3, "Invalid filename");
  // The menu's unmended default name for a completed address.
  ExpectInOutError([&] { WriteTraceFile(folder / "http://example.com/.trace.txt", "A", {}); }, 3,
                   "Invalid filename");
  WriteBytes(folder / "plain", "x");
  // A path through a plain file counts as an invalid name, not as access denied.
  ExpectInOutError([&] { WriteTraceFile(folder / "plain/x.txt", "A", {}); }, 3, "Invalid filename");
  // The explicit length keeps the NUL inside the name.
  ExpectInOutError([&] { WriteTraceFile(folder / std::string("nul\0name", 8), "A", {}); }, 3, "Invalid filename");
  // One 300-byte name component must be refused as an invalid name.
  ExpectInOutError([&] { WriteTraceFile(folder / std::string(300, 'n'), "A", {}); }, 3, "Invalid filename");
}

TEST(TraceFileErrors, FolderIsAccessDeniedAndLoadKeepsNothingStale) {
  TempFolder folder;
  std::string address = "stale";
  Rows rows = {{"1", "2", "3", "4"}};
  // Reading a folder is code 5. The checks after it show that the failed read still cleared the
  // stale address and rows.
  ExpectInOutError([&] { ReadTraceFile(folder.Path(), address, rows); }, 5, "File access denied");
  EXPECT_EQ(address, "");
  EXPECT_TRUE(rows.empty());
  ExpectInOutError([&] { WriteTraceFile(folder.Path(), "A", {}); }, 5, "File access denied");
}

// Neither an endless device nor a pipe without a writer or reader may hold the window up.
TEST(TraceFileErrors, PipesAndDevicesFailAtOnce) {
  TempFolder folder;
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string address;
  Rows rows;
  // A FIFO with no writer must fail at once instead of blocking, and so must /dev/zero, which
  // never ends.
  ExpectInOutError([&] { ReadTraceFile(pipe, address, rows); }, 5, "File access denied");
  ExpectInOutError([&] { ReadTraceFile("/dev/zero", address, rows); }, 5, "File access denied");
  // No reader on the FIFO gives ENXIO, which has no text of its own, so the message carries the
  // number.
  const std::string noReader = "I/O error " + std::to_string(ENXIO);
  ExpectInOutError([&] { WriteTraceFile(pipe, "A", {}); }, ENXIO, noReader.c_str());
  // With a reader at the other end the save goes through it.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteTraceFile(pipe, "A", {{"1", "2", "3", "4"}});
  char buffer[128];
  // A single read of up to 128 bytes gets the whole save. A failed read becomes an empty string,
  // so the comparison fails instead of reading past the buffer.
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n1\t2\t3\t4\r\n");
}

TEST(TraceFileErrors, DeviceWithoutRoomIsDiskFull) {
  // Writes to /dev/full fail with ENOSPC, which must map to code 101 and "Disk full".
  ExpectInOutError([&] { WriteTraceFile("/dev/full", "A", {{"1", "2", "3", "4"}}); }, 101, "Disk full");
}

TEST(TraceFileErrors, OtherSystemErrorsCarryTheirNumber) {
  // Opening a socket's file name fails with ENXIO, which has no text of its own.
  TempFolder folder;
  const std::string name = folder / "sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf keeps sun_path NUL-terminated even if the temporary path were too long.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string readAddress;
  Rows rows;
  const std::string expected = "I/O error " + std::to_string(ENXIO);
  ExpectInOutError([&] { ReadTraceFile(name, readAddress, rows); }, ENXIO, expected.c_str());
  ::close(fd);

  // EIO has no text of its own, so its message is the generic form with the number, while EMFILE
  // has its own message.
  EXPECT_STREQ(InOutErrorFromErrno(EIO, "x").what(), ("I/O error " + std::to_string(EIO)).c_str());
  EXPECT_STREQ(InOutErrorFromErrno(EMFILE, "x").what(), "Too many open files");
  // EDQUOT shares the disk-full message and EROFS shares access denied. SystemError still returns
  // the original errno, so the raw cause is kept.
  EXPECT_STREQ(InOutErrorFromErrno(EDQUOT, "x").what(), "Disk full");
  EXPECT_STREQ(InOutErrorFromErrno(EROFS, "x").what(), "File access denied");
  EXPECT_EQ(InOutErrorFromErrno(EROFS, "x").SystemError(), EROFS);
}

// Root reads and writes everything, so the check runs in a child that gives up root first.
TEST(TraceFileErrors, PermissionDeniedForAnOrdinaryUser) {
  TempFolder folder;
  // The folder must be enterable by the unprivileged user so that only the file and subfolder
  // modes cause refusals.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string secret = folder / "secret.txt";
  WriteTraceFile(secret, "A", {});
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string locked = folder / "locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);

  // The string the child returns comes back here, and the dropped privileges stay in the child.
  const std::string report = test::RunInChild([&] {
    std::string report;
    // Supplementary groups and the group are changed before the user, because once setuid drops
    // root the process can no longer change them. A child that did not start as root runs the
    // checks unchanged.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return std::string("could not drop root");
    auto attempt = [&report](const std::function<void()>& operation) {
      try {
        operation();
        report += "no error;";
      } catch (const EInOutError& e) {
        report += std::string(e.what()) + ";";
      }
    };
    std::string address;
    Rows rows;
    attempt([&] { ReadTraceFile(secret, address, rows); });
    attempt([&] { WriteTraceFile(secret, "B", {}); });
    attempt([&] { WriteTraceFile(locked + "/new.txt", "B", {}); });
    return report;
  });
  // Three refusals in order: reading the 0600 file, overwriting it, and creating a file in the
  // 0555 folder.
  EXPECT_EQ(report, "File access denied;File access denied;File access denied;");
  // The refused save left the file as it was.
  EXPECT_EQ(ReadBytes(secret), "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n");
}

// Past the reader's limits the read fails as any other, keeping the address and the rows before.
TEST(TraceFileErrors, FilesBeyondTheLimitsAreTooLargeAndKeepWhatCameBefore) {
  const std::string head = "Trace Route for A by Zentiq Trace\r\n\r\nA\r\n";
  std::string rowLines;
  // Exactly kTraceFileMaxRows complete rows, the most a read may return.
  for (std::size_t i = 0; i < kTraceFileMaxRows; ++i) rowLines += "1\t2\t3\t4\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    bool fails;
    std::size_t rows;
    std::string address;
    // Defaults to "1", the hop of the rows in rowLines. Cases whose kept rows are empty lines or
    // one long cell override it with "".
    const char* firstHop = "1";
  };
  // Cases that fail still report the rows and address read before the limit. The LF flood keeps
  // its maximum of empty rows, and the oversized single line yields no address. In the last case
  // the Ctrl-Z comes first, so the excess bytes after it are never counted.
  const Case cases[] = {
      {"as many rows as allowed", head + rowLines, false, kTraceFileMaxRows, "A"},
      {"one row more, without a line end", head + rowLines + "x", true, kTraceFileMaxRows, "A"},
      {"a flood of line feeds", head + std::string(kTraceFileMaxBytes - head.size(), '\n'), true,
       kTraceFileMaxRows, "A", ""},
      {"one line a byte longer than allowed", std::string(kTraceFileMaxBytes + 1, 'x'), true, 0, ""},
      {"as many bytes as allowed", head + std::string(kTraceFileMaxBytes - head.size(), 'x'), false, 1, "A", ""},
      {"Ctrl-Z inside the limit ends the file", head + "1\t2\t3\t4\x1a" + std::string(kTraceFileMaxBytes, '\n'),
       false, 1, "A"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    // WriteBytes returns the path it wrote, and each case overwrites the same file.
    const std::string name = WriteBytes(folder / "big.txt", c.bytes);
    std::string address = "stale";
    // Stale outputs show that even a failing read leaves only what it parsed, never earlier
    // contents.
    Rows rows = {{"stale", "", "", ""}};
    if (c.fails) {
      ExpectInOutError([&] { ReadTraceFile(name, address, rows); }, EFBIG, "File too large");
    } else {
      ReadTraceFile(name, address, rows);
    }
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_EQ(address, c.address) << c.what;
    if (!rows.empty()) {
      EXPECT_EQ(rows.front().Hop, c.firstHop) << c.what;
    }
  }
}

TEST(DefaultTraceFileName, HostOfTheAddressSoTheNameCanBeCreated) {
  struct Case {
    const char* address;
    const char* name;
  };
  // The scheme, user, port, path, query and fragment are dropped and surrounding spaces trimmed.
  // An address with no host gives LocalHost, and IPv6 colons become hyphens without brackets.
  const Case cases[] = {
      {"http://example.com/", "example.com.trace.txt"},
      {"example.com", "example.com.trace.txt"},
      {"  198.18.0.1  ", "198.18.0.1.trace.txt"},
      {"http://user@198.18.0.1:8080/x/y?z#f", "198.18.0.1.trace.txt"},
      {"news://srv.example/group", "srv.example.trace.txt"},
      {"", "LocalHost.trace.txt"},
      {"/word", "LocalHost.trace.txt"},
      {"http://[2001:2::a]:8080/", "2001-2--a.trace.txt"},
      {"2001:db8::1", "2001-db8--1.trace.txt"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const std::string name = DefaultTraceFileName(c.address);
    EXPECT_EQ(name, c.name) << c.address;
    // Each default name must be creatable, and the full address must come back from the file
    // unchanged.
    WriteTraceFile(folder / name, c.address, {{"1", "198.18.0.1", "unknown", "1ms"}});
    std::string address;
    Rows rows;
    ReadTraceFile(folder / name, address, rows);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(rows.size(), 1u);
  }
}

TEST(TraceFileRowsOf, TakesTheFourTextsOfAnyTableRow) {
  struct TableRow {
    std::string Hop, IP, Host, Time;
    int RowIcon;
  };
  const std::vector<TableRow> table = {{"1", "198.18.0.1", "r1.lab", "1ms", 1}, {"2", "", "", "", 0}};
  // Any row type with Hop, IP, Host and Time texts is accepted, and other members such as RowIcon
  // are left out of the result.
  EXPECT_EQ(TraceFileRowsOf(table), (Rows{{"1", "198.18.0.1", "r1.lab", "1ms"}, {"2", "", "", ""}}));
}

}  // namespace
