#pragma once
// JSON as every report of the project carries it: 8-bit texts kept byte for byte, ASCII output.

#include <string>

#include <nlohmann/json.hpp>

// An 8-bit text as a JSON string: each byte is one character, so bytes >= 0x80 print as \u00XX.
nlohmann::json Text8(const std::string& bytes);

// The object on one line, ASCII only, ending in a line feed.
std::string JsonText(const nlohmann::json& object);
