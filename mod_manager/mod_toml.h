// mod_toml.h - the small TOML subset that manifest.toml and state.toml use,
// and the text tests shared by the manifest, the selection and the checks.
//
// Texts are byte strings as read (UTF-8 by convention, never decoded). Each
// value reader trims its input first and writes its out value only on success,
// except that the string reader clears its text and the array reader its list
// before they scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string text_trim(std::string_view text);   // drops ASCII white space at both ends

// "..." with the escapes \" \\ \n \r \t; any other escape, or a backslash
// right before the closing quote, is refused. An unescaped quote inside stays.
bool toml_parse_string(std::string_view text, std::string* out);
bool toml_parse_int(std::string_view text, int64_t* out);   // base 10, optional sign, 64 bits
bool toml_parse_bool(std::string_view text, bool* out);     // exactly true or false
// [ "a", "b" ]: at least one element, each a string; no empty element, no trailing comma.
bool toml_parse_string_array(std::string_view text, std::vector<std::string>* out);

std::string toml_quote(std::string_view text);   // the inverse of toml_parse_string

// The line with its comment cut: the first '#' outside a quoted string ends it.
std::string_view toml_strip_comment(std::string_view line);

bool is_identifier(std::string_view text);   // 1..96 of [a-z0-9._-], no leading or trailing '.'
bool is_hex8(std::string_view text);         // 8 of [0-9a-f]
bool is_hex40(std::string_view text);        // 40 of [0-9a-f]
// Non-empty, no ':' or '\', not absolute, no "." or ".." element, no byte
// below 0x20 (a NUL would cut the path the text is joined into).
bool path_is_safe_relative(std::string_view text);
// One folder name: 1 to 255 bytes, not "." or "..", no '/', '\' or ':', no byte below 0x20.
bool is_safe_folder_name(std::string_view text);
