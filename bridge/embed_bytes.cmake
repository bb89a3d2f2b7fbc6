# Writes IN into OUT as NAMESPACE::SYMBOL, a std::string_view over a string literal in which
# every byte is a \x escape, so UTF-8 text of any kind compiles without narrowing.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_count "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
file(WRITE "${OUT}"
"#include <string_view>\n"
"namespace ${NAMESPACE} {\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}{\"${escaped}\", ${byte_count}};\n"
"}\n")
