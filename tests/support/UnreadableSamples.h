#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// Content that a reader of whole files must refuse, named for the test's
/// messages.
struct UnreadableSample {
    std::string name;
    std::string bytes;
};

/// An XML property list with one misspelt closing tag, and random bytes.
std::vector<UnreadableSample> unreadablePropertyLists();
/// JSON with one misspelt literal on its second line, and random bytes.
std::vector<UnreadableSample> unreadableJson();

/// The bytes of the copy set aside of `file` ("<name>.unreadable-…" beside
/// it); empty when there is not exactly one.
std::string keptUnreadableCopy(const std::filesystem::path& file);

}  // namespace test
