#include "engine/media/source/RTMPDataSource.h"

#include <cerrno>

namespace PlimoPlayer {

int RTMPDataSource::open() { return -ENOSYS; }

}  // namespace PlimoPlayer
