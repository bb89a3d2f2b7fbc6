#include "src/main/installer_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "src/main/installer_name.hpp"
#include "src/main/process.hpp"

namespace ovela::shell {
namespace {

std::string os_text(int error) { return std::system_category().message(error); }

std::expected<void, std::string> make_owner_executable(const std::filesystem::path& path) {
    // Through a descriptor opened without following links, so the bit lands on the file that
    // is then started and never on whatever a link would point at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_text(errno));
    const int changed = ::fchmod(fd, S_IRWXU);
    const int error = errno;
    ::close(fd);
    if (changed != 0) return std::unexpected(os_text(error));
    return {};
}

}  // namespace

std::vector<std::string> installer_command(const std::filesystem::path& path) {
    switch (installer_kind(path.filename().string())) {
        case InstallerKind::Cmd:
            return {"cmd", "/C", "start", "", path.string(), "/S", "/UPDATE", "/R"};
        case InstallerKind::Direct:
            return {path.string()};
        case InstallerKind::XdgOpen:
            break;
    }
    return {"xdg-open", path.string()};
}

std::expected<void, std::string> launch_installer(const std::filesystem::path& path) {
    std::vector<std::string> argv = installer_command(path);
    if (installer_kind(path.filename().string()) == InstallerKind::Direct) {
        if (auto made = make_owner_executable(path); !made) return made;
        // A bare relative name would be looked up on PATH instead of being run as the file.
        if (argv[0].find('/') == std::string::npos) argv[0] = "./" + argv[0];
    }
    return spawn_detached(argv,
                          Streams{StreamUse::Inherit, StreamUse::Discard, StreamUse::Discard});
}

void installer_handover(std::function<bool(int)> request_exit) {
    std::this_thread::sleep_for(HANDOVER_DELAY);
    try {
        if (request_exit(0)) return;
    } catch (...) {
        // Not delivered either; an exception leaving this thread would abort the process.
    }
    // The loop is gone. The main thread may be ending the process at this very moment, and
    // running the exit handlers from two threads at once is undefined: end it without them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace ovela::shell
