#pragma once
// The shared sign-in's diagnostic lines on standard error, and whole-line writes to a standard
// stream that the process may not have.
#include <string_view>

namespace ovela::shell {

// Writes text to fd in one piece (short writes continued, interruptions retried). A stream that
// is closed, or a pipe whose reader has gone, is not an error: the text is dropped (no SIGPIPE
// reaches the process) and false is answered.
bool write_to_stream(int fd, std::string_view text);

// Opens /dev/null on any of the descriptors 0, 1 and 2 that the process was started without, so
// that a file or socket opened later cannot take their place and receive our lines.
void ensure_standard_streams();

// "[ovela-signin] " + message + line feed on standard error, dropped when there is none.
void signin_log(std::string_view message);

}  // namespace ovela::shell
