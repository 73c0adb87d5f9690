#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The records of a song's singers and their photo addresses. A record read
// from the database carries its row id; a new one has 0 until it is saved.
// Lists keep the order they were saved in.

/// One photo address of a singer; `hidden` when the user hid the photo.
struct SongURL {
    std::int64_t rowId = 0;
    std::string url;
    bool hidden = false;

    /// A new address that is not hidden.
    static SongURL initWithString(std::string url);
};

struct Singer {
    std::int64_t rowId = 0;
    std::string singerID;
    std::vector<SongURL> urls;
};

/// The singers of a song, looked up again once the record is a week old.
struct Song {
    /// A record younger than this is used; an older one is looked up again.
    static constexpr std::chrono::seconds kValidity{604800};

    std::int64_t rowId = 0;
    std::string songhash;
    /// When the record was made; set by whoever makes it.
    std::chrono::system_clock::time_point date;
    std::vector<Singer> singers;

    /// Whether less than `kValidity` has passed since `date`, by the wall
    /// clock (which tests move with a manual clock).
    bool isValid() const;
};
