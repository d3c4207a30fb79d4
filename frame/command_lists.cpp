// Which table commands each edition lists, in list order.
#include <array>

#include "frame/edition.h"

namespace vxn27 {
namespace {

using Factory = CVXCommandExecutor* (*)();

// Wraps a constructor in a function of the Factory signature, so that a row can name a command
// class without creating it. The class needs a default constructor and must derive from
// CVXCommandExecutor.
template <class Command>
CVXCommandExecutor* Make() {
  // Each call makes a separate object; the raw pointer ends up in the caller's vector, and nothing
  // here deletes it.
  return new Command();
}

// One row per list position: the standard, Brisken and Norvale command (null: not listed).
struct Row {
  // Also the column used for any edition value that is neither Brisken nor Norvale.
  Factory standard;
  Factory brisken;
  Factory norvale;
};

constexpr std::array<Row, 0> kRows = {};

}  // namespace

// Entries already in the vector stay in front, and a second call appends a second full set of
// objects.
void AppendEditionCommands(Edition edition, std::vector<CVXCommandExecutor*>& commands) {
  for (const Row& row : kRows) {
    const Factory make = edition == Edition::Brisken ? row.brisken : edition == Edition::Norvale ? row.norvale : row.standard;
    // An unlisted command is skipped, not stored as a null pointer, so callers get no empty
    // entries; a null in the middle of a column would move the later commands up by one.
    if (make) commands.push_back(make());
  }
}

}  // namespace vxn27
