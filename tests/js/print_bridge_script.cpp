// Writes the bridge script as the shell makes it, for the script's own tests: with the given
// platform domain, or with this build's one when none is given.
#include <iostream>

#include "bridge/assets.hpp"

int main(int argc, char** argv) {
    std::cout << (argc > 1 ? ovela::shell::make_bridge_script(argv[1])
                           : ovela::shell::BRIDGE_SCRIPT());
    return std::cout.good() ? 0 : 1;
}
