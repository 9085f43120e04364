/*
 * Writes a command's failure for scripts or people: JSON on stdout, or the bare message on stderr.
 */
#include "cli/output.h"

#include <iostream>

#include "net/exceptions.h"

void PrintJson(const nlohmann::json& object) { std::cout << JsonText(object); }

int ReportFailure(const std::exception& failure, bool json) {
  if (json) {
    PrintJson({{"error", ExceptionClassName(failure)}, {"message", Text8(failure.what())}});
  } else {
    std::cerr << failure.what() << '\n';
  }
  return kExitFailed;
}
