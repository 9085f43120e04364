#pragma once
// What every command of zentiq-trace shares: 8-bit texts in JSON, and the error report.

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

// Exit statuses of the command-line contract.
enum ExitStatus : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// An 8-bit text as a JSON string: each byte is one character, so bytes >= 0x80 print as \u00XX.
nlohmann::json Text8(const std::string& bytes);

// Prints the object on stdout, ASCII only.
void PrintJson(const nlohmann::json& object);

// Reports a failed operation: {"error", "message"} on stdout with --json, else the message on
// stderr. Returns kExitFailed.
int ReportFailure(const std::exception& failure, bool json);
