#pragma once

// The start-up mark lives with the log, so that start-up steps outside the
// shell write it too.
#include "foundation/log/StartupMark.h"
