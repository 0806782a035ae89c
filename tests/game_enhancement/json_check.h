// A strict JSON checker for the enhancement's replies and log lines.
#pragma once

#include <string>

// Empty when text is one valid JSON value (RFC 8259), else where it failed.
std::string json_error(const std::string& text);
