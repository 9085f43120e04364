// The language file loader, the escape routines and the lookup, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/translate.h"

namespace {

using namespace std::string_literals;

// Parses raw bytes into a fresh table, so each case starts from an empty table.
TTranslationTable Load(const std::string& bytes) {
  TTranslationTable table;
  LoadLanguageText(bytes, table);
  return table;
}

// What `source` translates to in `section`, or "<none>".
std::string Stored(const TTranslationTable& table, const std::string& section, const std::string& source) {
  const std::string* found = table.Find(section, source);
  return found ? *found : "<none>";
}

// Each case is one whole file. The cases show that E= sets a pending source and T= stores under
// the current section. The value is taken after the first "=", so "T==Gut=" gives "=Gut=".
// Trimming drops blanks and control bytes at both ends but not 0x7f, which is why "Gut  \x7f"
// keeps its inner spaces. A lone "*" or blank T= stores nothing but clears the source. A NUL ends
// the whole text.
TEST(LanguageFile, LineRules) {
  struct Case {
    const char* name;
    std::string file;
    std::string section;
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      {"plain pair", "<//TForm-\nE=OK\nT=Gut\n", "TForm", "OK", "Gut"},
      {"CR LF lines", "<//TForm-\r\nE=OK\r\nT=Gut\r\n", "TForm", "OK", "Gut"},
      {"lone CR lines", "<//TForm-\rE=OK\rT=Gut\r", "TForm", "OK", "Gut"},
      {"no line end at the end", "<//TForm-\nE=OK\nT=Gut", "TForm", "OK", "Gut"},
      {"blanks and control bytes trimmed", "  <//TForm-\t\n \x01\x1f E=OK \t\n\tT=  Gut  \x7f\n", "TForm",
       "OK", "Gut  \x7f"},
      {"value trimmed after the first =", "<//TForm-\nE=   OK\nT==Gut=\n", "TForm", "OK", "=Gut="},
      {"comment lines ignored", "<//TForm-\n;E=OK\nE=Cancel\n; T=x\nT=Abbruch\n", "TForm", "Cancel", "Abbruch"},
      {"commented pair not stored", "<//TForm-\n;E=OK\nE=Cancel\n; T=x\nT=Abbruch\n", "TForm", "OK", "<none>"},
      {"other lines ignored", "<//TForm-\nE=OK\nX=1\ne=lower\n[x]\nT=Gut\n", "TForm", "OK", "Gut"},
      {"lower-case e= is no source", "<//TForm-\ne=OK\nT=Gut\n", "TForm", "OK", "<none>"},
      {"later E= counts", "<//TForm-\nE=OK\nE=Yes\nT=Ja\n", "TForm", "Yes", "Ja"},
      {"earlier E= dropped", "<//TForm-\nE=OK\nE=Yes\nT=Ja\n", "TForm", "OK", "<none>"},
      {"T= without E= stores nothing", "<//TForm-\nT=Gut\nE=\nT=x\n", "TForm", "", "<none>"},
      {"T= empties the source", "<//TForm-\nE=OK\nT=*\nT=Gut\n", "TForm", "OK", "<none>"},
      {"star leaves untranslated", "<//TForm-\nE=OK\nT=*\n", "TForm", "OK", "<none>"},
      {"star with more text stored", "<//TForm-\nE=OK\nT=**\n", "TForm", "OK", "**"},
      {"empty T= leaves untranslated", "<//TForm-\nE=OK\nT=\n", "TForm", "OK", "<none>"},
      {"blank T= leaves untranslated", "<//TForm-\nE=OK\nT=   \n", "TForm", "OK", "<none>"},
      {"later pair replaces", "<//TForm-\nE=OK\nT=Gut\nE=ok\nT=Fein\n", "TForm", "OK", "Fein"},
      {"escapes kept as written", "<//TForm-\nE=a\\r\\nb\nT=c\\x4A\\q\n", "TForm", "a\\r\\nb", "c\\x4A\\q"},
      {"NUL ends the text", "<//TForm-\nE=OK\nT=Gut\0\nE=Yes\nT=Ja\n"s, "TForm", "Yes", "<none>"},
      {"NUL inside a line", "<//TForm-\nE=OK\nT=Gu\0t\n"s, "TForm", "OK", "Gu"},
      {"section line keeps the pending source", "E=OK\n<//TForm-\nT=Gut\n", "TForm", "OK", "Gut"},
      {"pairs before any section", "E=OK\nT=Gut\n<//TForm-\n", "", "OK", "Gut"},
      {"source with = never stored", "<//TForm-\nE=a=b\nT=c\n", "TForm", "a=b", "<none>"},
      {"source with = gives no prefix match", "<//TForm-\nE=a=b\nT=c\n", "TForm", "a", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Stored(Load(c.file), c.section, c.source), c.expected);
  }
}

// One section is created per line even when its name comes out empty. The name runs from after the
// first "//" (or from the second byte if there is none) to the first "-". If that "-" lies before
// the start, the name is empty, as in the comment-style line.
TEST(LanguageFile, SectionNameRule) {
  struct Case {
    const char* line;
    std::string section;
  };
  const Case cases[] = {
      {"<//TFormAboutBox-", "TFormAboutBox"},
      {"<!-- //TFormAboutBox -->", ""},              // the first "-" lies before the start
      {"< //TFormAboutBox - About box >", "TFormAboutBox "},
      {"<TFormAboutBox-", "TFormAboutBox"},          // no "//": from the second character
      {"<TFormAboutBox", ""},                        // no "-"
      {"<//-TFormAboutBox", ""},                     // "-" right after "//"
      {"<-//TFormAboutBox-", ""},                    // "-" before "//"
      {"<a//b//c-d-", "b//c"},                       // first "//", first "-"
      {"<//STRING_TABLE-->", "STRING_TABLE"},
      {"<-", ""},
      {"<", ""},
      {"<x-", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A pair follows each section line so the test can check that it lands in that section.
    const TTranslationTable table = Load(std::string(c.line) + "\nE=OK\nT=Gut\n");
    ASSERT_EQ(table.Sections().size(), 1u);
    EXPECT_EQ(table.Sections().begin()->first, c.section);
    EXPECT_EQ(Stored(table, c.section, "OK"), "Gut");
  }
}

// Both section and source are matched without regard to letter case.
TEST(LanguageFile, SectionsAndSourcesMatchInAnyLetterCase) {
  const TTranslationTable table = Load("<//TFormAboutBox-\nE=OK\nT=Gut\nE=\xe9t\xe9\nT=summer\n");
  EXPECT_EQ(Stored(table, "tformaboutbox", "ok"), "Gut");
  EXPECT_EQ(Stored(table, "TFORMABOUTBOX", "Ok"), "Gut");
  // Windows-1252 letters fold too: "été" and "ÉTÉ".
  EXPECT_EQ(Stored(table, "TFormAboutBox", "\xc9T\xc9"), "summer");
  // The expected string fixes, byte for byte, which of these six bytes the upper-casing changes
  // and which it leaves alone.
  EXPECT_EQ(AnsiUpperCase("a\xe0\xf7\xff\x9a\xdf"), "A\xc0\xf7\x9f\x8a\xdf");
}

TEST(LanguageFile, FileOnDiskAndMissingFile) {
  // The process id in the folder name keeps concurrent runs from sharing files.
  const std::string dir = testing::TempDir() + "lang_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/lang.txt";
  // CR LF line ends and a high byte in the value are written in binary mode, so the loader sees
  // exactly these bytes.
  std::ofstream(path, std::ios::binary) << "<//STRING_TABLE-\r\nE=About\r\nT=\xdc" "ber\r\n";
  TTranslationTable table;
  LoadLanguageFile(path, table);
  EXPECT_EQ(TranslateText(table, "About", "STRING_TABLE"), "\xdc" "ber");

  TTranslationTable untouched;
  // A missing file, a folder and a FIFO each leave the table empty. Opening the FIFO must not
  // block, or this test would hang.
  LoadLanguageFile(dir + "/missing.txt", untouched);
  LoadLanguageFile(dir, untouched);  // a folder in its place reads as missing
  ASSERT_EQ(::mkfifo((dir + "/pipe.txt").c_str(), 0600), 0);
  LoadLanguageFile(dir + "/pipe.txt", untouched);  // so does a pipe, without waiting for a writer
  EXPECT_TRUE(untouched.Empty());
  EXPECT_EQ(TranslateText(untouched, "About", "STRING_TABLE"), "About");
  std::filesystem::remove_all(dir);
}

// The path is lang.txt in the folder of the canonical running executable, found through
// /proc/self/exe.
TEST(LanguageFile, PathIsBesideTheExecutable) {
  const std::string path = LanguageFilePath();
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/lang.txt");
}

// Named C escapes cover \a through \r, the quote and the backslash. Other bytes below 0x20 become
// \x with two upper-case hex digits. Space, ', ?, 0x7f and high bytes pass through unchanged.
TEST(EscapeText, EachByte) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"\a", "\\a"}, {"\b", "\\b"}, {"\t", "\\t"}, {"\n", "\\n"}, {"\v", "\\v"}, {"\f", "\\f"},
      {"\r", "\\r"}, {"\"", "\\\""}, {"\\", "\\\\"}, {"\0"s, "\\x00"}, {"\x1b", "\\x1B"},
      {"\x1f", "\\x1F"}, {"\x0e", "\\x0E"}, {" ", " "}, {"'", "'"}, {"?", "?"}, {"\x7f", "\x7f"},
      {"\xff", "\xff"}, {"Line1\r\nLine2", "Line1\\r\\nLine2"}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeText(c.text), c.escaped);
  }
}

// Octal takes up to three digits and stops at 8 or 9, so "\\18" gives byte 1 then "8". Hex takes
// one or two digits, so "\\x4AB" gives "J" then "B". Unknown escapes, a \x with no hex digit, and
// a trailing backslash are kept as written.
TEST(UnescapeText, EachEscape) {
  struct Case {
    std::string escaped;
    std::string text;
  };
  const Case cases[] = {
      {"\\\"", "\""}, {"\\'", "'"}, {"\\?", "?"}, {"\\\\", "\\"},
      {"\\a", "\a"}, {"\\b", "\b"}, {"\\f", "\f"}, {"\\n", "\n"}, {"\\r", "\r"}, {"\\t", "\t"},
      {"\\v", "\v"},
      {"\\0", "\0"s}, {"\\7", "\7"}, {"\\101", "A"}, {"\\1012", "A2"}, {"\\18", "\1" "8"},
      {"\\377", "\xff"}, {"\\0x", "\0x"s}, {"\\12", "\n"},
      {"\\x4A", "J"}, {"\\x4a", "J"}, {"\\xa", "\n"}, {"\\x4AB", "JB"}, {"\\xFFx", "\xffx"},
      {"\\xg", "\\xg"}, {"\\x\\n", "\\x\n"}, {"\\x", "\\x"},
      {"\\q", "\\q"}, {"\\8", "\\8"}, {"\\X41", "\\X41"}, {"\\", "\\"}, {"a\\", "a\\"},
      {"\\\\n", "\\n"}, {"plain", "plain"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(UnescapeText(c.escaped), c.text);
  }
}

// A three-digit octal above 255 throws ETranslateError, even inside longer text. "\\3777" shows a
// fourth digit is left as text.
TEST(UnescapeText, OctalAbove255IsAnError) {
  for (const char* text : {"\\400", "\\777", "ok\\477more"}) {
    SCOPED_TRACE(text);
    try {
      UnescapeText(text);
      ADD_FAILURE() << "no error";
    } catch (const ETranslateError& error) {
      EXPECT_STREQ(error.what(), "Numeric constant too large.");
    }
  }
  EXPECT_EQ(UnescapeText("\\3777"), "\xff" "7");  // three digits at most
}

TEST(EscapeText, RoundTripsEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(UnescapeText(EscapeText(all)), all);
  // Escapes followed by characters that would continue a number.
  for (const std::string& text : {"\x01" "A"s, "\x1f" "f"s, "\0" "7"s, "\\x41"s, "\\101"s, "\"q\"\\"s}) {
    EXPECT_EQ(UnescapeText(EscapeText(text)), text);
  }
}

// Each lookup escapes the given text, finds the entry without regard to case, and unescapes what
// it finds. So "say \"HI\"" matches the escaped source, and "Sag \\x4Aa" comes back as "Sag Ja".
TEST(TranslateText, LooksUpTheEscapedFormAndUnescapesTheResult) {
  const TTranslationTable table = Load(
      "<//TFormAboutBox-\n"
      "E=Line1\\r\\nLine2\nT=Zeile1\\nZeile2\n"
      "E=Say \\\"hi\\\"\nT=Sag \\x4Aa\n"
      "E=Path\nT=C:\\q\n"
      "E=Broken\nT=\\400\n"
      "E= padded \nT=x\n"
      "<//STRING_TABLE-\nE=% Used\nT=% benutzt\n");
  const std::string form = "TFormAboutBox";
  EXPECT_EQ(TranslateText(table, "Line1\r\nLine2", form), "Zeile1\nZeile2");
  EXPECT_EQ(TranslateText(table, "say \"HI\"", form), "Sag Ja");
  EXPECT_EQ(TranslateText(table, "Path", form), "C:\\q");
  EXPECT_EQ(TranslateText(table, "% Used", "STRING_TABLE"), "% benutzt");
  // Not in this section, no such section, or trimmed away: the text itself.
  EXPECT_EQ(TranslateText(table, "% Used", form), "% Used");
  EXPECT_EQ(TranslateText(table, "Path", "TOther"), "Path");
  // The loader trimmed this source to "padded", so the untrimmed text finds nothing and is
  // returned as given.
  EXPECT_EQ(TranslateText(table, " padded ", form), " padded ");
  // A miss returns the original text, not its escaped form.
  EXPECT_EQ(TranslateText(table, "a\\b\x01", form), "a\\b\x01");
  // The stored value "\\400" only fails when it is unescaped on the way out.
  EXPECT_THROW(TranslateText(table, "Broken", form), ETranslateError);
}

TEST(TranslateText, ProcessWideTable) {
  // The shared table is cleared before and after the test, so other tests never see its entries.
  TranslationTable().Clear();
  EXPECT_EQ(TranslateText("About", "STRING_TABLE"), "About");
  LoadLanguageText("<//STRING_TABLE-\nE=About\nT=Info\n", TranslationTable());
  EXPECT_EQ(TranslateText("about", "string_table"), "Info");
  TranslationTable().Clear();
}

}  // namespace
