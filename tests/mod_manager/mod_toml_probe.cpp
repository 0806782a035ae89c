// Reads TOML-subset value texts from stdin and prints what the readers make
// of them, for the tomllib comparison in toml_oracle.py. Each input line is a
// form (string, int, bool, array) and the value text in hex; each output line
// is "no" or "ok" with the value (texts in hex, array elements comma-separated).
//
// "mod_toml_probe state ROOT" instead reads a selection (lines "package ID
// VERSION", "feature PACKAGE ID 0|1", "value PACKAGE FEATURE OPTION VALUE",
// "resource PACKAGE ID PATH", texts in hex) and writes ROOT/state.toml.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "mod_manager/mod_manager.h"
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

int write_state(const char* root) {
    ModManager m;
    m.root = root;
    std::string kind, a, b, c, d;
    while (std::cin >> kind) {
        if (kind == "package") {
            std::cin >> a >> b;
            m.states[unhex(a)].version = unhex(b);
        } else if (kind == "feature") {
            std::cin >> a >> b >> c;
            ModFeatureState& f = m.states[unhex(a)].features[unhex(b)];
            f.enabled = c == "1";
            f.is_explicit = true;
        } else if (kind == "value") {
            std::cin >> a >> b >> c >> d;
            m.states[unhex(a)].features[unhex(b)].values[unhex(c)] = unhex(d);
        } else if (kind == "resource") {
            std::cin >> a >> b >> c;
            m.states[unhex(a)].resources[unhex(b)] = unhex(c);
        }
    }
    std::string error;
    if (m.selection_save(&error)) return 0;
    std::cerr << error << '\n';
    return 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "state") return write_state(argv[2]);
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
