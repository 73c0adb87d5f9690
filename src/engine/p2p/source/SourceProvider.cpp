#include "engine/p2p/source/SourceProvider.h"

namespace plimo_p2p::detail {

TakenCounts& TakenCounts::operator+=(const TakenCounts& other) {
    taken += other.taken;
    relay += other.relay;
    firstFamily += other.firstFamily;
    otherFamily += other.otherFamily;
    return *this;
}

}  // namespace plimo_p2p::detail
