// n27's manual pages and bash completion, made from the option tables the command line
// parses with, so that neither can drift from the program.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace n27 {

// Writes into folder (made when missing) n27.1, one n27-SUBCOMMAND.1 per subcommand, and
// n27.bash-completion. Throws InputError naming a file that cannot be written.
void WriteManual(const CLI::App& app, const std::string& folder);

}  // namespace n27
