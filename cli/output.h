#pragma once
// What every command of zentiq-trace shares: 8-bit texts in JSON, and the error report.

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "report/json_text.h"

// Exit statuses of the command-line contract.
enum ExitStatus : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// Prints the object on stdout, ASCII only.
void PrintJson(const nlohmann::json& object);

// Reports a failed operation: {"error", "message"} on stdout with --json, else the message on
// stderr. Returns kExitFailed.
int ReportFailure(const std::exception& failure, bool json);
