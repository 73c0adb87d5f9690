/*
 * Supplies broken file contents to tests of readers, and finds the copy such a reader set aside.
 * Each list pairs a text with one small slip in otherwise proper syntax with random bytes.
 */
#include "support/UnreadableSamples.h"

#include <fstream>
#include <random>
#include <sstream>

namespace test {
namespace {

// The fixed seed makes repeated calls in a run return the same 700 bytes, so a failure can be
// repeated.
std::string randomBytes() {
    std::mt19937 generator(135);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(700, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(generator));
    return bytes;
}

}  // namespace

std::vector<UnreadableSample> unreadablePropertyLists() {
    return {{"misspelt tag", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Base</key>
	<dict>
		<key>PlayMode</key>
		<integer>2</intger>
	</dict>
</dict>
</plist>
)"},
            {"random bytes", randomBytes()}};
}

std::vector<UnreadableSample> unreadableJson() {
    return {{"misspelt literal", "{\"isp\": 1,\n \"area\": tru}\n"}, {"random bytes", randomBytes()}};
}

std::string keptUnreadableCopy(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".unreadable-";
    std::vector<std::filesystem::path> copies;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(prefix)) copies.push_back(entry.path());
    }
    // Two copies give an empty result just as none does, so a duplicate also shows.
    if (copies.size() != 1) return {};
    std::ifstream in(copies.front(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

}  // namespace test
