// Reads TOML-subset value texts from stdin and prints what the readers make
// of them, for the tomllib comparison in toml_oracle.py. Each input line is a
// form (string, int, bool, array) and the value text in hex; each output line
// is "no" or "ok" with the value (texts in hex, array elements comma-separated).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "mod_manager/mod_toml.h"

namespace {

std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

}  // namespace

int main() {
    std::string form, value_hex;
    while (std::cin >> form) {
        std::getline(std::cin, value_hex);
        const std::string text = unhex(text_trim(value_hex));
        std::string out = "no";
        if (form == "string") {
            std::string s;
            if (toml_parse_string(text, &s)) out = "ok " + hex(s);
        } else if (form == "int") {
            int64_t n = 0;
            if (toml_parse_int(text, &n)) out = "ok " + std::to_string(n);
        } else if (form == "bool") {
            bool b = false;
            if (toml_parse_bool(text, &b)) out = b ? "ok true" : "ok false";
        } else if (form == "array") {
            std::vector<std::string> list;
            if (toml_parse_string_array(text, &list)) {
                out = "ok ";
                for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + hex(list[i]);
            }
        } else if (form == "quote") {   // toml_quote, for the round trip
            out = "ok " + hex(toml_quote(text));
        }
        std::cout << out << '\n';
    }
    return 0;
}
