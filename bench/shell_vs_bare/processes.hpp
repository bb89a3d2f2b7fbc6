#pragma once
// The measured programs as child processes, and what /proc tells about them and the WebKit
// processes they start: memory (PSS and USS) and CPU time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ovela::bench {

// A program started in a process group of its own, so that its WebKit processes end with it.
class Child {
  public:
    // Its standard output is readable through read_line when captured, else it is dropped.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          bool capture_out);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // stops the whole group: SIGTERM, then SIGKILL after 3 s

    pid_t pid() const { return pid_; }
    // One line of its standard output without the line feed; what came by then when the time
    // is up or the output ended.
    std::string read_line(std::chrono::seconds limit);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Every process below root (its WebKit web, network and helper processes), root excluded.
std::vector<pid_t> descendants(pid_t root);

// WebKit's web processes among them, known by their name.
std::vector<pid_t> web_processes(pid_t root);

struct SetSize {
    double pss = 0;  // MiB; shares each library page among the processes that map it
    double uss = 0;  // MiB; the private pages alone, which do not drift with other processes
};
SetSize set_size(pid_t pid);  // zero when the process is gone

// User and system time of all its threads, in microseconds.
double cpu_us(pid_t pid);

// The memory of a program's process tree at one moment.
struct TreeMemory {
    SetSize ui;   // the program's own process
    SetSize web;  // its web processes
    SetSize all;  // its process and every process below it
};
TreeMemory tree_memory(pid_t root);

// CPU time of the program's process and of its web processes, in microseconds.
struct TreeCpu {
    double ui = 0;
    double web = 0;
};
TreeCpu tree_cpu(pid_t root);

// Copies /proc/<pid>/smaps of the program and its web processes into folder as
// <prefix>.ui.smaps and <prefix>.web<n>.smaps, to see which mapping costs what.
void save_smaps(pid_t root, const std::filesystem::path& folder, const std::string& prefix);

}  // namespace ovela::bench
