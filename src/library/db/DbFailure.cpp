#include "library/db/DbFailure.h"

#include "foundation/LogHelper.h"

db::DbError logDbFailure(const char* module, const char* operation, db::DbError error) {
    // The opening said once why the run has no database.
    if (error.code == db::kWithoutDatabase) return error;
    PLIMO_LOG_ERROR(module, "%s failed: %d %s", operation, error.code, error.message.c_str());
    return error;
}
