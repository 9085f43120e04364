#include "support/command_line.h"

#include <algorithm>

#include "base/exceptions.h"
#include "support/text8.h"

namespace {

std::vector<std::string>& Words() {
  static std::vector<std::string> words;
  return words;
}

bool IsSeparator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

const std::vector<std::string>& CommandLineArgs() { return Words(); }

void SetCommandLineArgs(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLineArgs(std::move(words));
}

void SetCommandLineArgs(std::vector<std::string> words) { Words() = std::move(words); }

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string::size_type i = 0;
  const auto end = commandLine.size();
  while (i < end) {
    if (IsSeparator(commandLine[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (commandLine[i] == '"') {
      // A quoted word ends at the quote that is not doubled; the word ends there even when no
      // blank follows, and an unclosed quote runs to the end of the text.
      ++i;
      while (i < end) {
        if (commandLine[i] == '"') {
          if (i + 1 < end && commandLine[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += commandLine[i++];
      }
    } else {
      // A NUL byte is neither a separator nor the end of the word: it is kept.
      while (i < end && !IsSeparator(commandLine[i])) word += commandLine[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool IsSwitch(int n) {
  const auto& words = Words();
  return n >= 0 && static_cast<std::size_t>(n) < words.size() && !words[n].empty() && words[n][0] == '-';
}

bool HasFirstParam() { return Words().size() >= 2 && !IsSwitch(1); }

std::string FirstParam() {
  if (!HasFirstParam()) throw EAssertionFailed("Assertion failure", "VelConsole", 81);
  return Words()[1];
}

bool HasSwitch(const std::string& name) {
  const std::string wanted = "-" + name;
  const auto& words = Words();
  return std::any_of(words.begin() + std::min<std::size_t>(1, words.size()), words.end(),
                     [&](const std::string& word) { return EqualsAsciiIgnoringCase(word, wanted); });
}
