#pragma once

#include "platform/files/FileSpan.h"

#include <cstdint>

/// Reads the bytes of the file behind a proxy address.
class IFileRead {
public:
    virtual ~IFileRead() = default;
    /// At most `length` bytes at `offset`; 0 when none are present there, -1
    /// when the file cannot be read now.
    virtual std::int32_t Read(std::int64_t offset, std::uint8_t* buffer, std::int32_t length) = 0;
    /// What `Read` would give, as a span of the file holding it, to be sent
    /// without copying; an empty span when it cannot be had so.
    virtual plat::FileSpan Share(std::int64_t offset, std::int32_t length) = 0;
};
