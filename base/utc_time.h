#pragma once
// The time of day as logs and JSON carry it.

#include <string>

// Now in UTC, ISO 8601 to the second: "2026-12-13T11:59:01Z".
std::string UtcTimeNow();
