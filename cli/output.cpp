#include "cli/output.h"

#include <iostream>

#include "net/exceptions.h"

nlohmann::json Text8(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

void PrintJson(const nlohmann::json& object) { std::cout << object.dump(-1, ' ', true) << '\n'; }

int ReportFailure(const std::exception& failure, bool json) {
  if (json) {
    PrintJson({{"error", ExceptionClassName(failure)}, {"message", Text8(failure.what())}});
  } else {
    std::cerr << failure.what() << '\n';
  }
  return kExitFailed;
}
