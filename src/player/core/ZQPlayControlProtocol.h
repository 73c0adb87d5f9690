#pragma once

/// A player that takes part in the registry of players (`ZQPlayerController`),
/// so that one player about to play can make the others fall silent.
class ZQPlayControlProtocol {
public:
    virtual ~ZQPlayControlProtocol() = default;

    /// Stop playing now. Called on the thread of whoever asks; may register,
    /// remove or ask members of the registry itself.
    virtual void askStop() = 0;
};
