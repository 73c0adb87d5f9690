#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "shell/services/ShellServices.h"

#include <memory>

/// The start-up procedures of the program: each entry runs its procedure.
std::shared_ptr<StartupProcedures> standardStartupProcedures(std::shared_ptr<ReactionNeighbours> reactions,
                                                             std::shared_ptr<StartupNeighbours> neighbours);
