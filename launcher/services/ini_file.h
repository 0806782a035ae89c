// ini_file.h - the small text-file layer every binding file of the launcher
// goes through: whole-file reads of outside files (regular files only, capped
// like config.ini), line splitting with the fixed line buffers the formats
// were defined with, the one-key writer `ini_set_key`, and atomic rewrites so
// that a crash mid-save never loses the previous file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum ini_read_status { INI_READ_OK, INI_READ_MISSING, INI_READ_FAILED };
// The whole file into out (empty unless INI_READ_OK). INI_READ_FAILED: it
// exists but is not a regular file, is too large or cannot be read, so a
// rewrite would lose it.
ini_read_status ini_file_read(const char* path, std::string* out);
// True when the file was read.
bool ini_file_read_all(const char* path, std::string* out);
// Replaces the file with text atomically; false (file untouched) on failure.
bool ini_file_write_all(const char* path, std::string_view text);

// Splits text the way a line reader with a buffer of max_chars + 1 bytes sees
// it: a line longer than max_chars continues as the next line. The newline and
// a carriage return before it are not part of a line.
std::vector<std::string> ini_split_lines(std::string_view text, size_t max_chars);
// Splits at "\n" only, dropping a "\r" before it; a final newline adds no line.
std::vector<std::string> ini_split_all(std::string_view text);

// Skips leading spaces and tabs, cuts trailing spaces, tabs and carriage returns.
std::string_view ini_trim(std::string_view text);
// Trims every byte that isspace() accepts at both ends.
std::string_view ini_trim_space(std::string_view text);
// True when text equals name ignoring ASCII case (and has the same length).
bool ini_key_equals(std::string_view text, std::string_view name);
std::string ini_lower(std::string_view text);
// A decimal integer that is the whole text and fits an int; false leaves out alone.
bool ini_parse_int(std::string_view text, int* out);

// Sets "key = value" in [section], keeping every other line; adds the section
// or the key when missing and turns a commented "# key =" line active. The
// file is replaced atomically; false when it cannot be written, or when it
// exists but cannot be read (then it is left alone rather than truncated).
bool ini_set_key(const char* path, const char* section, const char* key, const char* value);
// The same edit on text in memory (what ini_set_key writes).
std::string ini_set_key_text(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);
