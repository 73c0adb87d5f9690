#pragma once

#include "engine/media/source/DataSource.h"

namespace PlimoPlayer {

/// An "http://" source. Network reading is not in place yet: `open` fails
/// with -ENOSYS, so the play controller reports a failed network source.
/// Always used behind a `DetachedDataSource`.
class HTTPDataSource : public DataSource {
public:
    explicit HTTPDataSource(const char* url) : DataSource(url) {}

    int open() override;
    int read(std::uint8_t*, int) override { return 0; }
    bool isSeekable() const override { return true; }
    int close() override { return 0; }
};

}  // namespace PlimoPlayer
