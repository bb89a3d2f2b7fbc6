#include "src/main/update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <expected>
#include <system_error>
#include <thread>

#include "base/temp_dir.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "base/write_all.hpp"
#include "framework/args.hpp"
#include "src/main/base64.hpp"
#include "src/main/download_slot.hpp"
#include "src/main/installer_launch.hpp"
#include "src/main/installer_name.hpp"

namespace ovela::shell {
namespace {

// The update folder lies in a directory that every user may write to. It is used only as a
// real directory of this user with no access for others, and files in it are opened without
// following links, so nobody else can plant or swap what the shell writes and starts.
const std::string UNSAFE_FOLDER = "unsafe update folder: not a private directory of this user";
const std::string UNSAFE_FILE = "unsafe installer file: not a regular file of this user";

std::string os_text(int error) { return std::system_category().message(error); }

std::expected<base::unique_fd, std::string> open_update_folder(const std::filesystem::path& folder,
                                                               bool create) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
        if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            return std::unexpected(os_text(errno));
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(UNSAFE_FOLDER);
        return std::unexpected(os_text(errno));
    }
    base::unique_fd dir(fd);
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) return std::unexpected(os_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(UNSAFE_FOLDER);
    // A folder of ours left open to others (made by hand, or by an older build) is closed
    // before anything is put in it.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(dir.get(), S_IRWXU) != 0)
        return std::unexpected(os_text(errno));
    return dir;
}

// Closing a folder that was open to others does not remove what others put in it meanwhile,
// so the file itself must be a plain file of this user too. Opening does not wait, so a
// planted pipe cannot hold up the event loop; the file is emptied only once it has passed.
std::expected<base::unique_fd, std::string> open_in_folder(const std::filesystem::path& file,
                                                           int flags, bool create_folder) {
    auto dir = open_update_folder(file.parent_path(), create_folder);
    if (!dir) return std::unexpected(dir.error());
    const int fd =
        ::openat(dir->get(), file.filename().c_str(),
                 (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return std::unexpected(os_text(errno));
    base::unique_fd opened(fd);
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return std::unexpected(os_text(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(UNSAFE_FILE);
    if ((flags & O_TRUNC) != 0 && ::ftruncate(opened.get(), 0) != 0)
        return std::unexpected(os_text(errno));
    return opened;
}

std::expected<DownloadSlot*, std::string> find_slot(const fw::Request& request) {
    DownloadSlot* slot = request.app ? request.app->state().get<DownloadSlot>() : nullptr;
    if (slot == nullptr) return std::unexpected(std::string("download slot not registered"));
    return slot;
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Commands answer an exception (running out of memory, say) as its text instead of letting it
// reach the dispatcher; a slot lock held at that moment is poisoned on the way out.
template <class Body>
fw::CommandResult guarded(Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("update command failed");
    }
}

fw::CommandResult begin(const fw::Request& request) {
    auto slot = find_slot(request);
    if (!slot) return fail(slot.error());
    auto filename = fw::required_arg<std::string>(request, "filename");
    if (!filename) return fail(filename.error());
    auto total = fw::optional_arg<std::uint64_t>(request, "total");
    if (!total) return fail(total.error());

    auto name = sanitize_installer_name(*filename);
    if (!name) return fail(name.error());

    const std::filesystem::path path = update_folder() / *name;
    if (auto file = open_in_folder(path, O_WRONLY | O_CREAT | O_TRUNC, true); !file)
        return fail(file.error());

    auto fields = (*slot)->lock();
    if (!fields) return fail(fields.error());
    (*fields)->path = path;
    (*fields)->total = total->value_or(0);
    (*fields)->received = 0;
    return fw::Json(path_text(path));
}

fw::CommandResult chunk(const fw::Request& request) {
    auto slot = find_slot(request);
    if (!slot) return fail(slot.error());
    // A piece is megabytes of text: read where it lies.
    auto data = fw::required_arg<std::string_view>(request, "data");
    if (!data) return fail(data.error());

    auto bytes = decode_base64(*data);
    if (!bytes) return fail(bytes.error());

    UpdateProgress progress;
    {
        auto fields = (*slot)->lock();
        if (!fields) return fail(fields.error());
        if (!(*fields)->path) return fail("no download in progress");
        auto file = open_in_folder(*(*fields)->path, O_WRONLY | O_APPEND, false);
        if (!file) return fail(file.error());
        if (auto written = base::write_all(file->get(), *bytes); !written) {
            // Part of the piece may be on disk (a full disk takes what fits): cut it off again,
            // so that the file holds exactly what was counted and the piece can be sent again.
            (void)::ftruncate(file->get(), static_cast<off_t>((*fields)->received));
            return fail(os_text(written.error()));
        }
        (*fields)->received += bytes->size();
        progress.received = (*fields)->received;
        progress.total = (*fields)->total;
    }
    progress.percent = update_percent(progress.received, progress.total);
    // The piece is on disk and counted: answering an error now would make the page send it
    // again, and the installer would hold it twice.
    (void)emit_update_progress(*request.app, progress);
    return fw::Json(progress.received);
}

fw::CommandResult install(const fw::Request& request) {
    auto slot = find_slot(request);
    if (!slot) return fail(slot.error());

    DownloadFields copy;
    {
        auto fields = (*slot)->lock();
        if (!fields) return fail(fields.error());
        if (!(*fields)->path) return fail("no download in progress");
        copy = **fields;
    }
    const std::filesystem::path& path = *copy.path;

    auto file = open_in_folder(path, O_RDONLY, false);
    if (!file && (file.error() == UNSAFE_FOLDER || file.error() == UNSAFE_FILE))
        return fail(file.error());
    struct stat info {};
    if (!file || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 ||
        static_cast<std::uint64_t>(info.st_size) != copy.received)
        return fail("incomplete download");
    if (copy.total != 0 && copy.total != copy.received) return fail("size mismatch");

    if (auto launched = launch_installer(path); !launched)
        return fail("Failed to start installer: " + launched.error());

    auto request_exit = request.app->exit_requester();
    try {
        std::thread(installer_handover, request_exit).detach();
    } catch (const std::system_error&) {
        // No thread for the pause: the installer runs already, so leave at once instead. The
        // event loop carries out the exit after this answer has been delivered.
        (void)request_exit(0);
    }
    return fw::Json(path_text(path));
}

}  // namespace

std::filesystem::path update_folder() { return base::temp_dir() / "ovela-update"; }

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    const double percent =
        std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return percent >= 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

fw::Json progress_payload(const UpdateProgress& progress) {
    fw::Json payload = fw::Json::object();
    payload["received"] = progress.received;
    payload["total"] = progress.total;
    payload["percent"] = progress.percent;
    return payload;
}

std::expected<void, std::string> emit_update_progress(fw::App& app,
                                                      const UpdateProgress& progress) {
    try {
        app.emit(UPDATE_PROGRESS_EVENT, progress_payload(progress));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("progress event not sent"));
    }
    return {};
}

std::string path_text(const std::filesystem::path& path) {
    return base::replace_invalid_utf8(path.native());
}

fw::CommandResult ovela_update_begin(const fw::Request& request) {
    return guarded([&] { return begin(request); });
}

fw::CommandResult ovela_update_chunk(const fw::Request& request) {
    return guarded([&] { return chunk(request); });
}

fw::CommandResult ovela_update_install(const fw::Request& request) {
    return guarded([&] { return install(request); });
}

}  // namespace ovela::shell
