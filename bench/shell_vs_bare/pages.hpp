#pragma once
// The pages both programs load: the same page for both, choosing the shell's command object or
// the bare message handler where they differ.
#include <string>

namespace ovela::bench {

// Posts to /loaded when its load event fires: the end of a start.
extern const char* const LOAD_PAGE;

// 10,000 sequential calls, then 16 workers sharing 16,000 calls, steered by marks (see
// round_trip_clock.hpp); "?mode=shell" uses the shell's command object.
extern const char* const ROUND_TRIP_PAGE;

inline constexpr int HANDOVER_PIECES = 64;
inline constexpr int HANDOVER_PIECE_BYTES = 1 << 20;

// Hands HANDOVER_PIECES pieces of HANDOVER_PIECE_BYTES bytes, each as base64, one at a time:
// through the shell's update commands, or to the bare handler, which answers each piece's
// length. Reports {"ms":...,"ok":...} (or {"error":...}) to /report?r=.
std::string handover_page(bool shell);

}  // namespace ovela::bench
