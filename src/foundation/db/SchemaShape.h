#pragma once

#include "foundation/db/Connection.h"
#include "foundation/db/DbResult.h"

#include <vector>

namespace db {

/// Whether every table and index that `createStatements` make, and that the
/// file already has under the same name, has the shape the statements give
/// it: a table its columns (name, type, constraints, default, in order), an
/// index its definition. Names the file lacks are fine: the statements make
/// them. A difference is a `kSchemaMismatch` naming the table or index.
DbStatus checkSchemaShape(Connection& file, const std::vector<const char*>& createStatements);

}  // namespace db
