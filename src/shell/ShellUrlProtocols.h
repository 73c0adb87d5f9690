#pragma once

#include "shell/services/ShellServices.h"

#include <memory>

/// The URL protocols of the URL loading: a class registered by name is made
/// from the protocol classes the program offers (the offline pages' among
/// them) and put into the shared protocol registry that web views serve
/// their custom schemes from. A name the program does not offer is logged.
std::shared_ptr<URLProtocols> shellUrlProtocols();
