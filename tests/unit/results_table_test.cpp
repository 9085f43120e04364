// The results-table model the window and zentiq-trace share, and the name-server discovery's
// reading of resolv.conf.

#include <gtest/gtest.h>

#include "engine/name_server.h"
#include "engine/results_table.h"

namespace {

// SetAddress for hop 5 on an empty table grows it to five rows, and the first four stay default.
// The hop's row is index 4, with the hop number as text and the time suffixed with "ms". The
// selection follows the latest address (5, then 2). Hop 2 then rewrites index 1 in place, and no
// row is added.
TEST(ResultsTable, LateHopCreatesTheBlankRowsBeforeIt) {
  TResultsTable table;
  table.SetAddress(5, "198.18.4.2", 23);
  ASSERT_EQ(table.Rows().size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.Rows()[i], TResultRow{});
  EXPECT_EQ(table.Rows()[4], (TResultRow{"5", "198.18.4.2", "", "23ms", kIconBlueDiamond, kIconNone}));
  EXPECT_EQ(table.SelectedRow(), 5);
  table.SetAddress(2, "198.18.1.2", 0);
  EXPECT_EQ(table.Rows().size(), 5u);
  EXPECT_EQ(table.Rows()[1].Time, "0ms");
  EXPECT_EQ(table.SelectedRow(), 2);
  // EnsureHopItem never shrinks or reorders.
  EXPECT_EQ(&table.EnsureHopItem(5), &table.Rows()[4]);
}

// Only the exact word unknown, in any letter case, gets the red cross. A trailing dot, the empty
// name or a NUL byte after the word counts as a found name. SetName always sets the green diamond
// row icon and never touches the selection.
TEST(ResultsTable, NameSetsTheHostIconAndTheRowIcon) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;  // 8-bit text: a PTR label may carry a NUL byte
    int hostIcon;
  };
  const Case cases[] = {{"r1.lab.test", kIconGreenTick}, {"unknown", kIconRedCross}, {"UNKNOWN", kIconRedCross},
                        {"Unknown", kIconRedCross},      {"unknown.", kIconGreenTick}, {"", kIconGreenTick},
                        {"unknown\0x"sv, kIconGreenTick}};
  for (const Case& c : cases) {
    // Building the std::string from the string_view keeps the embedded NUL, which a conversion
    // from const char* would cut off.
    const std::string name(c.name);
    SCOPED_TRACE(name);
    TResultsTable table;
    table.SetName(3, name);
    ASSERT_EQ(table.Rows().size(), 3u);
    EXPECT_EQ(table.Rows()[2].Host, name);
    EXPECT_EQ(table.Rows()[2].HostIcon, c.hostIcon);
    EXPECT_EQ(table.Rows()[2].RowIcon, kIconGreenDiamond);
    EXPECT_EQ(table.SelectedRow(), 0);  // a name does not move the selection
    // An address arriving after the name turns the row icon back, as the window does.
    table.SetAddress(3, "198.18.2.2", 7);
    EXPECT_EQ(table.Rows()[2].RowIcon, kIconBlueDiamond);
    EXPECT_EQ(table.Rows()[2].Host, name);
  }
}

// Clear empties the rows and resets the selection to 0. AppendLoaded stores its texts unchecked,
// with the blue diamond and no host icon, even when the host reads unknown, unlike SetName.
TEST(ResultsTable, LoadedRowsKeepTheirTextsAndHaveNoHostIcon) {
  TResultsTable table;
  table.SetAddress(1, "198.18.0.2", 1);
  table.Clear();
  EXPECT_TRUE(table.Rows().empty());
  EXPECT_EQ(table.SelectedRow(), 0);
  table.AppendLoaded("x", "not an address", "unknown", "");
  EXPECT_EQ(table.Rows()[0], (TResultRow{"x", "not an address", "unknown", "", kIconBlueDiamond, kIconNone}));
}

// The range from -1 to 5 checks both neighbours of the accepted values, so only types 3 and 4 may
// pass.
TEST(ResultsTable, OnlyErrorsAndTraceStartAndEndReachTheLog) {
  for (int type = -1; type <= 5; ++type) EXPECT_EQ(TResultsTable::ShownInLog(type), type == 3 || type == 4) << type;
}

// The first line whose keyword is exactly nameserver and whose value is a valid dotted IPv4
// address wins. Leading blanks, tab separators and a trailing comment are allowed. Lines starting
// with ; or #, IPv6 values, out-of-range or three-part addresses and the keyword nameservers are
// skipped. When nothing matches the result is empty.
TEST(NameServer, FirstIPv4NameserverLine) {
  struct Case {
    const char* conf;
    const char* expected;
  };
  const Case cases[] = {
      {"nameserver 198.18.0.53\nnameserver 198.18.0.54\n", "198.18.0.53"},
      {"# generated\nsearch lab.test\nnameserver ::1\nnameserver 127.0.0.53\n", "127.0.0.53"},
      {"  nameserver\t10.1.2.3  # comment\n", "10.1.2.3"},
      {"; nameserver 1.2.3.4\n#nameserver 5.6.7.8\nnameserver 9.9.9.9", "9.9.9.9"},
      {"nameserver fe80::1%eth0\n", ""},
      {"nameserver 300.1.1.1\nnameserver 1.1.1\n", ""},
      {"nameservers 1.2.3.4\noptions ndots:2\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstIPv4NameServer(c.conf), c.expected) << c.conf;
}

// An IPv4 server is preferred even when an IPv6 one comes first. Otherwise the first valid IPv6
// address is taken, skipping scoped link-local addresses with a zone suffix and malformed ones.
TEST(NameServer, AnIPv6NameserverServesOnlyWhenThereIsNoIPv4One) {
  const std::pair<const char*, const char*> cases[] = {
      {"nameserver 2001:2::53\nnameserver 198.18.0.53\n", "198.18.0.53"},
      {"nameserver 2001:2::53\nnameserver 2001:2::54\n", "2001:2::53"},
      {"nameserver fe80::1%eth0\nnameserver ::1\n", "::1"},
      {"nameserver 2001:db8::zz\n", ""},
      {"", ""},
  };
  for (auto [conf, expected] : cases) EXPECT_EQ(FirstNameServer(conf), expected) << conf;
}

}  // namespace
