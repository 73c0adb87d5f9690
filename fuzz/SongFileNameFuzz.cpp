// Song file names come from whatever the user opens, drops or keeps in a
// folder. Whatever the name and extension, the split never reads past the
// name, the base name is no longer than the name, and the singer and title
// are pieces of the base name between its hyphens.
#include "library/files/SongFileName.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte says how much of the rest is the extension.
    const std::size_t extLength = size == 0 ? 0 : static_cast<std::uint8_t>(input[0]) % 8;
    const std::string_view rest = input.substr(size == 0 ? 0 : 1);
    const std::string_view ext = rest.substr(0, std::min(extLength, rest.size()));
    const std::string_view name = rest.substr(ext.size());

    const SongFileName song = songFileName(name, ext);
    Require(song.baseName.size() <= name.size());
    Require(song.singer.has_value() == song.title.has_value());
    Require(song.singer.has_value() == (song.baseName.find('-') != std::string::npos));
    if (song.singer) {
        Require(song.baseName.starts_with(*song.singer + "-" + *song.title));
        Require(song.singer->find('-') == std::string::npos && song.title->find('-') == std::string::npos);
    }
    if (ext.empty()) Require(song.baseName == name);
    return 0;
}
