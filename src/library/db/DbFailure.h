#pragma once

#include "foundation/db/DbResult.h"

/// Logs a failed database operation at error level under `module` (unless
/// the run goes without its database, which the opening has said) and hands
/// the error back, so a caller can log and answer it in one step.
db::DbError logDbFailure(const char* module, const char* operation, db::DbError error);
