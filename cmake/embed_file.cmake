# Writes IN as unsigned bytes into OUT, exposing NAMESPACE::SYMBOL as a std::string_view (any
# bytes, UTF-8 text beyond ASCII included).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_count "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}"
"#include <string_view>\n"
"namespace ${NAMESPACE} {\n"
"namespace { constexpr unsigned char bytes_[] = {${bytes} 0}; }\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}{reinterpret_cast<const char*>(bytes_), ${byte_count}};\n"
"}\n")
