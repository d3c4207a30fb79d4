// The three editions and the table commands each one lists.
#pragma once

#include <vector>

#include "vxhost/executor.h"

namespace vxn27 {

enum class Edition { Standard, Brisken, Norvale };

// Appends new instances of the edition's table commands, in list order.
void AppendEditionCommands(Edition edition, std::vector<CVXCommandExecutor*>& commands);

}  // namespace vxn27
