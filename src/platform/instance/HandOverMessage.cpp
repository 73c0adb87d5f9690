/*
 * Packs URIs into length-prefixed messages and reads them back from a growing buffer. The reader
 * keeps no state: it judges the whole buffer afresh on each call, so the caller passes everything
 * received so far. Writer and reader share the header layout and the size limit, and must change
 * together.
 */
#include "platform/instance/HandOverMessage.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace plat {
namespace {

constexpr std::string_view kMagic = "plho";
constexpr std::uint32_t kVersion = 1;

void appendNumber(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t numberAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Without the cast a byte from 0x80 up could be sign-extended over the higher ones. Bytes 0,
    // 0, 1, 2 give 258.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

HandOverMessage invalid(std::string why) { return {HandOverMessage::State::Invalid, {}, std::move(why)}; }

std::string message(std::string_view payload) {
    std::string out(kMagic);
    appendNumber(out, kVersion);
    appendNumber(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

}  // namespace

HandOverMessage readHandOverMessage(std::string_view bytes) {
    // Each part is judged as soon as it is in, so that a peer that lies
    // about the start is refused without waiting for the rest.
    const auto magic = bytes.substr(0, kMagic.size());
    // Compares as much as has arrived: "pl" may go on, "px" is refused at once, and no bytes at
    // all count as incomplete.
    if (magic != kMagic.substr(0, magic.size())) return invalid("not a hand-over message");
    if (bytes.size() >= 8 && numberAt(bytes, 4) != kVersion) {
        return invalid("hand-over version " + std::to_string(numberAt(bytes, 4)) + " unknown");
    }
    if (bytes.size() < kHandOverHeaderSize) return {};
    const std::size_t length = numberAt(bytes, 8);
    // The payload may take 65536 - 12 = 65524 bytes.
    if (length > kHandOverMessageLimit - kHandOverHeaderSize) {
        return invalid("hand-over of " + std::to_string(length) + " bytes is over the limit");
    }
    const auto payload = bytes.substr(kHandOverHeaderSize);
    if (payload.size() < length) return {};
    if (payload.size() > length) return invalid("bytes after the end of the hand-over");
    if (!payload.empty() && payload.back() != '\0') return invalid("the last URI is not ended");

    HandOverMessage read{HandOverMessage::State::Complete, {}, {}};
    for (std::size_t at = 0; at < payload.size();) {
        // Always found, because the payload was checked to end with a NUL. An empty payload skips
        // the loop and gives a complete message without URIs.
        const auto end = payload.find('\0', at);
        const auto uri = payload.substr(at, end - at);
        if (uri.empty()) return invalid("an empty URI");
        if (!g_utf8_validate_len(uri.data(), uri.size(), nullptr)) return invalid("a URI that is not UTF-8");
        read.uris.emplace_back(uri);
        at = end + 1;
    }
    return read;
}

std::optional<std::vector<std::string>> handOverMessages(const std::vector<std::string>& uris) {
    constexpr std::size_t room = kHandOverMessageLimit - kHandOverHeaderSize;
    std::vector<std::string> messages;
    std::string payload;
    for (const auto& uri : uris) {
        if (uri.empty() || uri.find('\0') != std::string::npos || uri.size() + 1 > room) return std::nullopt;
        // A URI is not split across messages: 40000 and 30000 bytes need 40001 + 30001 = 70002,
        // over 65524, so the second starts a new message. The check above ensures that it fits
        // there.
        if (payload.size() + uri.size() + 1 > room) {
            messages.push_back(message(payload));
            payload.clear();
        }
        payload.append(uri).push_back('\0');
    }
    // With no URIs this sends a bare 12-byte header.
    if (!payload.empty() || messages.empty()) messages.push_back(message(payload));
    return messages;
}

}  // namespace plat
