#include "engine/media/source/HTTPDataSource.h"

#include <cerrno>

namespace PlimoPlayer {

int HTTPDataSource::open() { return -ENOSYS; }

}  // namespace PlimoPlayer
