#pragma once
// The newest sign-out stamp this process has seen or caused: one process-wide value, 0 when
// the process starts. Written only by exchange and read only by load (both sequentially
// consistent); never compared and exchanged in one step, so a load followed by an exchange is
// two steps.
#include <cstdint>

namespace ovela::signin {

std::int64_t load_seen_signed_out_at();

// Stores stamp; answers the value it replaced.
std::int64_t exchange_seen_signed_out_at(std::int64_t stamp);

}  // namespace ovela::signin
