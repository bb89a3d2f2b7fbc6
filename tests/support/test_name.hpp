#pragma once
// Names of parameterised cases made from a text of the case: GoogleTest takes only letters,
// digits and "_" in a name, so every other byte becomes "_", one for one (a UTF-8 character
// gives one "_" per byte), except "@", written "_at_": the user part in front of a host would
// otherwise read like one more label of the host name. Two cases that still end up with the
// same name stop the test program at its start, so a clash cannot go unnoticed.
#include <cstdio>
#include <string>
#include <string_view>

namespace ovela::test {

inline std::string case_name(std::string_view text) {
    if (text.empty()) return "empty";
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (keep)
            name += c;
        else if (c == '@')
            name += "_at_";
        else
            name += '_';
    }
    return name;
}

// A case's text for a PrintTo: quoted, on one line, every byte outside printable ASCII as \xHH.
// (GoogleTest's own printer adds an "As Text" line for UTF-8, and the test listing that CMake
// reads takes every indented line for a test name.)
inline std::string one_line(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

}  // namespace ovela::test
