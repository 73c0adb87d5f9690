#pragma once

#include "engine/media/source/DataSource.h"

namespace PlimoPlayer {

/// An "rtmp://" live stream. Stream reading is not in place yet: `open`
/// fails with -ENOSYS. Always used behind a `DetachedDataSource`.
class RTMPDataSource : public DataSource {
public:
    explicit RTMPDataSource(const char* url) : DataSource(url) {}

    int open() override;
    int read(std::uint8_t*, int) override { return 0; }
    bool isSeekable() const override { return false; }
    int close() override { return 0; }
    int getType() const override { return kRtmp; }
};

}  // namespace PlimoPlayer
