#pragma once
// The process's command line as words, split once before any window exists, and the four
// questions start-up and the windows ask about it.

#include <string>
#include <vector>

// Word 0 is the program as invoked; words 1 and following are the arguments. Empty until one of
// the SetCommandLineArgs calls fills it (start-up does, before anything reads it).
const std::vector<std::string>& CommandLineArgs();

// On Linux the words arrive already split, as argv.
void SetCommandLineArgs(int argc, const char* const* argv);
void SetCommandLineArgs(std::vector<std::string> words);

// Cuts a raw command-line text (program path included) into words: blanks and control characters
// separate words; a word that begins with a double quote runs to the closing quote, the quotes are
// removed and two quotes in a row inside it stand for one.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Word n begins with "-" (false for a word that does not exist).
bool IsSwitch(int n);
// At least two words and word 1 is not a switch.
bool HasFirstParam();
// Word 1; fails with EAssertionFailed unless HasFirstParam() holds.
std::string FirstParam();
// Some word from word 1 on equals "-" + name, in any letter case.
bool HasSwitch(const std::string& name);
