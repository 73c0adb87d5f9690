#pragma once

#include <cstdint>

/// What an interface object hears of its play controller through
/// `PlimoPlayer::ZQCorePlayerListener`. Called on the engine's threads:
/// hand the work to a queue of your own and never wait for the engine.
class ZQCorePlayerListenerProtocol {
public:
    virtual ~ZQCorePlayerListenerProtocol() = default;

    /// Every message report; `songId` is the song's hash or null.
    virtual void playerMessageChange(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo,
                                     const char* songId) = 0;
    /// The status reports; only a receiver that overrides it hears them.
    virtual void playerStatusChanged(std::int32_t /*msg*/, std::int32_t /*extOne*/, std::int32_t /*extTwo*/) {}
};
