// Names the user types for editions and tables: taken in any case, and a near miss answered
// with the name meant.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace n27 {

// The known name that `given` spells, ignoring ASCII case; none when it spells none.
std::optional<std::string> MatchName(const std::string& given, const std::vector<std::string>& known);

// Why `given` is none of the known names: "unknown WHAT GIVEN (did you mean X?; known: A, B)".
std::string UnknownName(const std::string& given, const std::vector<std::string>& known, const std::string& what);

// The editions, as the factories and the command line name them ("standard" for none).
const std::vector<std::string>& EditionNames();

// The --edition option every subcommand that loads the plug-in takes, into `edition`; `what`
// says what the edition chooses where that is more than the executors.
CLI::Option* AddEditionOption(CLI::App& command, std::string& edition, const std::string& what = "");

// Makes every --edition and --table option of the app and its subcommands take its name in
// any case (the option then holds the name as known) and refuse any other with the names
// meant; called once every subcommand is added.
void MatchNamesOnParse(CLI::App& app);

}  // namespace n27
