#pragma once
// The process's standard streams: making sure descriptors 0 to 2 are taken at start-up, and
// whole-text writes to a standard stream that the process may not have.
#include <string_view>

namespace ovela::shell {

// Writes text to fd in one piece (short writes continued, interruptions retried). A stream that
// is closed, or a pipe whose reader has gone, is not an error: the text is dropped (no SIGPIPE
// reaches the process) and false is answered.
bool write_to_stream(int fd, std::string_view text);

// Opens /dev/null on any of the descriptors 0, 1 and 2 that the process was started without, so
// that a file or socket opened later cannot take their place and receive our lines.
void ensure_standard_streams();

}  // namespace ovela::shell
