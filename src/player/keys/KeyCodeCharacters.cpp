#include "player/keys/KeyCodeCharacters.h"

#include "platform/keyboard/KeyboardLayout.h"
#include "platform/text/Utf16.h"

#include <map>

namespace {

constexpr std::uint16_t kNoKey = 0xFFFF;

std::map<std::string, std::uint16_t> buildKeyTable() {
    std::map<std::string, std::uint16_t> table;
    for (std::uint16_t code = 0; code < plat::KeyboardLayout::kKeyCount; ++code) {
        const std::string typed = stringForKeyCode(code);
        if (!typed.empty()) table.emplace(typed, code);  // an earlier code keeps its place
    }
    return table;
}

}  // namespace

std::string stringForKeyCode(std::uint16_t virtualCode) {
    const auto typed = plat::KeyboardLayout::current().character(virtualCode);
    return typed ? std::string(1, *typed) : std::string();
}

std::uint16_t keyCodeForCharacter(char16_t unit) {
    // Like the layout it was read from, the table stays as the run found it.
    static const std::map<std::string, std::uint16_t> table = buildKeyTable();
    const auto it = table.find(plat::fromUtf16(std::u16string_view(&unit, 1)));
    return it == table.end() ? kNoKey : it->second;
}
