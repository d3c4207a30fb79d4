#include "n27/manual.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

#include "driver/errors.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// Hidden options (the empty group) are the build's, not the user's.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* option : app.get_options())
    if (!option->get_group().empty()) options.push_back(option);
  return options;
}

bool TakesValue(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// Text as roff reads it: a backslash is an escape, a line starting with a dot or a quote a
// request, and a minus in an option name must not become a hyphen.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

void WriteOption(std::ostringstream& page, const CLI::Option& option) {
  page << ".TP\n";
  if (option.nonpositional()) {
    page << "\\fB" << Roff(option.get_name(false, true)) << "\\fR";
    if (TakesValue(option)) page << " \\fI" << Roff(option.get_type_name()) << "\\fR";
  } else {
    page << "\\fI" << Roff(option.get_name(true)) << "\\fR";
  }
  page << "\n" << Roff(option.get_description());
  if (option.get_required()) page << " (required)";
  if (!option.get_default_str().empty()) page << " [default: " << Roff(option.get_default_str()) << "]";
  page << "\n";
}

// The usage line of a (sub)command and of each nested one, path its words after n27.
void WriteUsage(std::ostringstream& page, const CLI::App& command, const std::string& path) {
  std::string operands;
  for (const CLI::Option* option : VisibleOptions(command))
    if (!option->nonpositional()) operands += " [\\fI" + Roff(option->get_name(true)) + "\\fR]";
  page << ".PP\n\\fBn27\\fR [\\fIGLOBAL OPTIONS\\fR] \\fB" << Roff(path) << "\\fR [\\fIOPTIONS\\fR]" << operands << "\n";
  for (const CLI::App* nested : command.get_subcommands({})) WriteUsage(page, *nested, path + " " + nested->get_name());
}

// The options of a (sub)command, then each nested subcommand's under its own heading.
void WriteOptions(std::ostringstream& page, const CLI::App& command, const std::string& path) {
  for (const CLI::Option* option : VisibleOptions(command)) WriteOption(page, *option);
  for (const CLI::App* nested : command.get_subcommands({})) {
    const std::string nestedPath = path + " " + nested->get_name();
    page << ".SS \"" << Roff(nestedPath) << "\"\n" << Roff(nested->get_description()) << "\n";
    WriteOptions(page, *nested, nestedPath);
  }
}

std::string Header(const std::string& title, const std::string& version) {
  return ".TH " + title + " 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
}

std::string ExitStatus(const CLI::App& app) { return ".SH \"EXIT STATUS\"\n" + Roff(app.get_footer()) + "\n"; }

std::string SubcommandPage(const CLI::App& root, const CLI::App& sub, const std::string& version) {
  std::string title = "N27-" + sub.get_name();
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::ostringstream page;
  page << Header(Roff(title), version) << ".SH NAME\nn27\\-" << Roff(sub.get_name()) << " \\- " << Roff(sub.get_description())
       << "\n.SH SYNOPSIS\n";
  WriteUsage(page, sub, sub.get_name());
  page << ".SH DESCRIPTION\n" << Roff(sub.get_description()) << ".\n.SH OPTIONS\n";
  WriteOptions(page, sub, sub.get_name());
  page << ExitStatus(root) << ".SH \"SEE ALSO\"\n.BR n27 (1)\n";
  return page.str();
}

std::string MainPage(const CLI::App& root, const std::string& version) {
  std::ostringstream page;
  // The app's description names the program itself first ("n27: drives ..."), as NAME does.
  const std::string description = root.get_description();
  const std::string summary = description.starts_with("n27: ") ? description.substr(5) : description;
  page << Header("N27", version) << ".SH NAME\nn27 \\- " << Roff(summary)
       << "\n.SH SYNOPSIS\n\\fBn27\\fR [\\fIGLOBAL OPTIONS\\fR] \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR]\n"
       << ".SH \"GLOBAL OPTIONS\"\nThey may stand before or after the subcommand.\n";
  for (const CLI::Option* option : VisibleOptions(root)) WriteOption(page, *option);
  page << ".SH SUBCOMMANDS\n";
  for (const CLI::App* sub : root.get_subcommands({}))
    page << ".TP\n\\fB" << Roff(sub->get_name()) << "\\fR\n" << Roff(sub->get_description()) << "; see \\fBn27\\-" << Roff(sub->get_name())
         << "\\fR(1)\n";
  page << ExitStatus(root);
  return page.str();
}

// The words bash offers for one command path: its options, its nested subcommands, and the
// options whose next word is a value (a file, most often).
struct CompletionWords {
  std::string options, subcommands, values;
};

CompletionWords WordsOf(const CLI::App& command) {
  CompletionWords words;
  for (const CLI::Option* option : VisibleOptions(command)) {
    if (!option->nonpositional()) continue;
    for (const std::string& name : option->get_lnames()) {
      words.options += " --" + name;
      if (TakesValue(*option)) words.values += " --" + name;
    }
    for (const std::string& name : option->get_snames()) words.options += " -" + name;
  }
  for (const CLI::App* nested : command.get_subcommands({})) words.subcommands += " " + nested->get_name();
  return words;
}

// Every command path below command, parents before their nested subcommands.
void CollectPaths(const CLI::App& command, const std::string& path, std::vector<std::pair<std::string, const CLI::App*>>& paths) {
  for (const CLI::App* nested : command.get_subcommands({})) {
    const std::string nestedPath = path.empty() ? nested->get_name() : path + " " + nested->get_name();
    paths.emplace_back(nestedPath, nested);
    CollectPaths(*nested, nestedPath, paths);
  }
}

std::string BashCompletion(const CLI::App& root) {
  std::vector<std::pair<std::string, const CLI::App*>> paths{{"", &root}};
  CollectPaths(root, "", paths);
  const CompletionWords global = WordsOf(root);
  std::ostringstream script;
  script << "# bash completion for n27, made by n27 from its own option tables.\n"
         << "_n27() {\n"
         << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         << "  local globals=\"" << global.options.substr(1) << "\" globalValues=\"" << global.values.substr(1) << "\"\n"
         << "  local path=\"\" options subcommands values i\n"
         << "  # The subcommand words so far; an option's value is not one of them.\n"
         << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         << "    case \" $globalValues \" in *\" ${COMP_WORDS[i]} \"*) ((i++)); continue ;; esac\n"
         << "    [[ ${COMP_WORDS[i]} == -* ]] && continue\n"
         << "    local next=\"${path:+$path }${COMP_WORDS[i]}\"\n"
         << "    case \"$next\" in\n";
  for (const auto& [path, command] : paths)
    if (!path.empty()) script << "      \"" << path << "\") path=$next ;;\n";
  script << "    esac\n"
         << "  done\n"
         << "  case \"$path\" in\n";
  for (const auto& [path, command] : paths) {
    const CompletionWords words = WordsOf(*command);
    const auto list = [](const std::string& text) { return text.empty() ? text : text.substr(1); };
    script << "    \"" << path << "\") options=\"" << list(words.options) << "\" subcommands=\"" << list(words.subcommands)
           << "\" values=\"" << list(words.values) << "\" ;;\n";
  }
  script << "  esac\n"
         << "  # After an option that takes a value, or where no word fits, bash offers files.\n"
         << "  if [[ -n $prev && \" $values $globalValues \" == *\" $prev \"* ]]; then\n"
         << "    COMPREPLY=()\n"
         << "  elif [[ $cur == -* ]]; then\n"
         << "    COMPREPLY=($(compgen -W \"$options${path:+ $globals}\" -- \"$cur\"))\n"
         << "  else\n"
         << "    COMPREPLY=($(compgen -W \"$subcommands\" -- \"$cur\"))\n"
         << "  fi\n"
         << "}\n"
         << "complete -o default -F _n27 n27\n";
  return script.str();
}

void Write(const std::string& path, const std::string& text) {
  int64_t written = 0;
  if (COsFile::Write(path.c_str(), "wb", reinterpret_cast<const unsigned char*>(text.data()), static_cast<int64_t>(text.size()),
                     &written) != 0)
    throw InputError("cannot write " + path);
}

}  // namespace

void WriteManual(const CLI::App& app, const std::string& folder) {
  if (COsDirectory::Create(folder.c_str()) != 0) throw InputError("cannot create the folder " + folder);
  const std::string version = std::string("n27 ") + VX_VERSION;
  Write(folder + "/n27.1", MainPage(app, version));
  for (const CLI::App* sub : app.get_subcommands({})) Write(folder + "/n27-" + sub->get_name() + ".1", SubcommandPage(app, *sub, version));
  Write(folder + "/n27.bash-completion", BashCompletion(app));
}

}  // namespace n27
