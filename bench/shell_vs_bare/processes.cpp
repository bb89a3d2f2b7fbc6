/*
 * Runs a measured program in its own process group and reads memory and CPU figures for it and the
 * processes below it from /proc. The tree figures rest on a scan of all processes, from which the
 * descendants and then the web processes are picked by parent and by name. Nothing is cached
 * between calls, so a process may end between the scan and the reading; it then counts as zero
 * instead of raising an error. Figures have to be taken while the Child object lives, since its
 * destructor kills the group.
 */
#include "bench/shell_vs_bare/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/spawn_arguments.hpp"

namespace ovela::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The fields of /proc/<pid>/stat after the command name, which may hold blanks and
// parentheses itself; empty when the process is gone.
std::vector<std::string> stat_fields(pid_t pid) {
    // For a process that has ended the open fails, the line stays empty and the search below finds
    // no parenthesis, which gives the empty result.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The last parenthesis is the one that closes the name: "42 (a) b) S 1" yields S as field 0
    // and the parent 1 as field 1.
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 > line.size()) return {};
    std::istringstream rest(line.substr(close_paren + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

std::string process_name(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

}  // namespace

// argv must not be empty, and argv[0] must be a path, as posix_spawn does not search PATH. When
// the start fails the constructor throws, so the destructor never runs with an invalid pid.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             bool capture_out) {
    const ovela::test::SpawnArguments arguments(argv, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture_out) {
        if (pipe(pipe_fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        // The copy to descriptor 1 comes first; after it the child needs neither of the original
        // pipe ends.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's own pid. The destructor's kill(-pid_)
    // depends on this.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, arguments.argv(),
                                   arguments.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (capture_out) {
        // The parent has to drop its write end, or read_line would never see the end of the
        // output.
        close(pipe_fds[1]);
        out_ = pipe_fds[0];
    }
    if (failed != 0) {
        if (out_ >= 0) close(out_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

Child::~Child() {
    kill(-pid_, SIGTERM);
    bool ended = false;
    // 60 polls of 50 ms make up the 3 s. waitpid collects the program alone; other members of its
    // group are not children of this process.
    for (int i = 0; i < 60 && !ended; ++i) {
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(50ms);
    }
    kill(-pid_, SIGKILL);  // the web processes, and the program itself if it is still there
    // Collects the killed program so that no zombie remains; skipped when the loop has already
    // reaped it.
    if (!ended) waitpid(pid_, nullptr, 0);
    if (out_ >= 0) close(out_);
}

std::string Child::read_line(std::chrono::seconds limit) {
    std::string text;
    if (out_ < 0) return text;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // The set and the timeout are made anew each round because select changes both on Linux.
        // The wait of 0.2 s bounds how far the call can run past its deadline.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(out_, &set);
        timeval tv{0, 200000};
        if (select(out_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
        char c;
        // Reading one byte at a time leaves everything after the line feed in the pipe for the
        // next call. End of output or a read error ends the loop with the partial text.
        if (read(out_, &c, 1) != 1) break;
        if (c == '\n') return text;
        text += c;
    }
    return text;
}

std::vector<pid_t> descendants(pid_t root) {
    // One pass over /proc collects all the pairs first, so the tree is built from a single list.
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent) of every process
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const pid_t pid = std::stoi(name);
        const auto fields = stat_fields(pid);
        if (fields.size() > 1) parents.emplace_back(pid, std::stoi(fields[1]));
    }
    std::vector<pid_t> tree{root};
    // Breadth-first walk over a list that grows meanwhile, hence the index instead of iterators.
    // With root 10 and the pairs (11,10) and (12,11), the list becomes 10, 11, 12, and 11 and 12
    // are returned.
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (const auto& [pid, parent] : parents)
            if (parent == tree[at]) tree.push_back(pid);
    }
    tree.erase(tree.begin());
    return tree;
}

std::vector<pid_t> web_processes(pid_t root) {
    std::vector<pid_t> web;
    // The kernel keeps the first 15 bytes of "WebKitWebProcess".
    for (pid_t pid : descendants(root))
        if (process_name(pid).starts_with("WebKitWebProces")) web.push_back(pid);
    return web;
}

SetSize set_size(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double pss_kib = 0, uss_kib = 0;
    std::string key, rest;
    double value = 0;
    while (rollup >> key) {
        // Keys are matched whole, so more detailed entries such as Pss_Anon are not added on top
        // of Pss. The getline below discards the unit.
        if (key == "Pss:" && rollup >> value) pss_kib += value;
        if ((key == "Private_Clean:" || key == "Private_Dirty:") && rollup >> value)
            uss_kib += value;
        std::getline(rollup, rest);
    }
    return {pss_kib / 1024.0, uss_kib / 1024.0};
}

double cpu_us(pid_t pid) {
    // utime and stime are the 12th and 13th fields counted from the state.
    const auto fields = stat_fields(pid);
    if (fields.size() < 13) return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    // Ticks become microseconds: 250 ticks at 100 per second are 2,500,000.
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TreeMemory tree_memory(pid_t root) {
    TreeMemory memory;
    memory.ui = memory.all = set_size(root);
    // This scan and the one in the loop are separate, so a web process started between them counts
    // in all but not in web.
    const auto web = web_processes(root);
    for (pid_t pid : descendants(root)) {
        const SetSize one = set_size(pid);
        memory.all.pss += one.pss;
        memory.all.uss += one.uss;
        if (std::find(web.begin(), web.end(), pid) != web.end()) {
            memory.web.pss += one.pss;
            memory.web.uss += one.uss;
        }
    }
    return memory;
}

TreeCpu tree_cpu(pid_t root) {
    TreeCpu cpu;
    cpu.ui = cpu_us(root);
    // A web process that has ended adds nothing, so the difference of two readings is meaningful
    // only while the same processes live.
    for (pid_t pid : web_processes(root)) cpu.web += cpu_us(pid);
    return cpu;
}

void save_smaps(pid_t root, const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The web files are numbered from 0 in the order of the scan, which need not match between two
    // calls.
    auto copy = [&](pid_t pid, const std::string& name) {
        std::ifstream from("/proc/" + std::to_string(pid) + "/smaps");
        std::ofstream to(folder / (prefix + "." + name + ".smaps"));
        to << from.rdbuf();
    };
    copy(root, "ui");
    int n = 0;
    for (pid_t pid : web_processes(root)) copy(pid, "web" + std::to_string(n++));
}

}  // namespace ovela::bench
