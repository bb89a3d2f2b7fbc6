#pragma once
// The argument and environment vectors that posix_spawn takes, owning their texts: the
// program's arguments, and the test's own environment with changes applied.
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace ovela::test {

// A change to this value removes the variable from the child's environment.
inline const std::string UNSET_VARIABLE = "\x01unset";

class SpawnArguments {
  public:
    SpawnArguments(std::vector<std::string> argv,
                   const std::map<std::string, std::string>& env_changes)
        : argv_text_(std::move(argv)) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : env_changes) {
            if (value == UNSET_VARIABLE)
                env.erase(name);
            else
                env[name] = value;
        }
        for (const auto& [name, value] : env) env_text_.push_back(name + "=" + value);
        for (auto& text : argv_text_) argv_.push_back(text.data());
        argv_.push_back(nullptr);
        for (auto& text : env_text_) envp_.push_back(text.data());
        envp_.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

  private:
    std::vector<std::string> argv_text_, env_text_;
    std::vector<char*> argv_, envp_;
};

}  // namespace ovela::test
