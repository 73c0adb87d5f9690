#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// The engine's report interface to its host. A report (msg, ext1, ext2),
/// whose numbers `Report` names, arrives as `messageChanged(msg, ext1, ext2, nullptr)` followed by
/// `statusChanged(msg, ext1, ext2)`; a report that carries the song's
/// identifier arrives through `messageChangedWithId`; a text that the
/// stream itself carried (an RTMP source's script message) arrives through
/// `messageChangedWithData`.
///
/// Thread contract: called on the engine's event thread, on an output's
/// threads or (`messageChangedWithData`) on a source's reader thread; an
/// implementation must not wait for the event thread.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) = 0;
    virtual void messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) = 0;
    virtual void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) = 0;
    /// `data` holds `length` bytes and need not end in a zero byte.
    virtual void messageChangedWithData(std::int32_t /*msg*/, std::int32_t /*ext1*/, std::int32_t /*ext2*/,
                                        const char* /*data*/, int /*length*/) {}
};

}  // namespace PlimoPlayer
