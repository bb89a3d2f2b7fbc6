#include "framework/local_page.hpp"

namespace ovela::fw {

std::string local_page_address(const std::string& path) {
    std::string_view p = path;
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    return std::string(LOCAL_ORIGIN) + "/" + std::string(p);
}

bool is_local_page_address(std::string_view address) {
    const std::string_view origin = LOCAL_ORIGIN;
    return address.size() > origin.size() && address.starts_with(origin) &&
           address[origin.size()] == '/';
}

}  // namespace ovela::fw
