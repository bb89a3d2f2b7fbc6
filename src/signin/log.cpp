#include "src/signin/log.hpp"

#include <unistd.h>

#include <string>

#include "src/main/std_streams.hpp"

namespace ovela::shell {

void signin_log(std::string_view message) {
    std::string line;
    line.reserve(16 + message.size());
    line += "[ovela-signin] ";
    line += message;
    line += '\n';
    write_to_stream(STDERR_FILENO, line);
}

}  // namespace ovela::shell
