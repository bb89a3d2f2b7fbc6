#include "src/main/shell_main.hpp"

int main(int argc, char** argv) { ovela::shell::shell_main(argc, argv); }
