/*
 * Checks the byte format that carries URIs from one program instance to another, by writing
 * messages and reading them back and by feeding the reader hand-made bytes. A message is a 12-byte
 * header of mark, version and payload length, followed by the URIs, each closed by a zero byte
 * that the length includes. The reader must tell a message that is merely unfinished from one that
 * can no longer become valid.
 */
#include "platform/instance/HandOverMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using MessageState = plat::HandOverMessage::State;

namespace {

// Built by hand so that a test can claim a version or length that the payload does not bear out.
// Numbers go out with the highest byte first: a length of 3 becomes 00 00 00 03.
std::string header(std::uint32_t version, std::uint32_t length) {
    std::string out = "plho";
    for (const auto value : {version, length}) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return out;
}

}  // namespace

TEST(HandOverMessage, MessagesReadBackToTheirURIsInOrderAndEveryShorterPrefixIsIncomplete) {
    const std::vector<std::vector<std::string>> lists{
        {}, {"file:///music/song%20one.mp3"}, {"https://example.test/a", "plimo://play?id=1", "file:///b.flac"}};
    for (const auto& uris : lists) {
        const auto messages = plat::handOverMessages(uris);
        ASSERT_TRUE(messages);
        // Holds for the empty list too: it still yields one message, which reads back as no URIs.
        ASSERT_EQ(messages->size(), 1u);
        const auto& message = messages->front();
        const auto read = plat::readHandOverMessage(message);
        EXPECT_EQ(read.state, MessageState::Complete) << read.why;
        EXPECT_EQ(read.uris, uris);
        for (std::size_t size = 0; size < message.size(); ++size) {
            EXPECT_EQ(plat::readHandOverMessage(message.substr(0, size)).state, MessageState::Incomplete) << size;
        }
    }
}

TEST(HandOverMessage, ManyURIsSpreadOverMessagesWithinTheLimitAndAnUncarriableOneIsRefused) {
    // 2000 URIs of 100 bytes cannot go in one message of 64 KiB.
    std::vector<std::string> uris;
    // Counting from 1000 keeps the number at four digits, so the length is 8 + 88 + 4 = 100 bytes.
    for (int i = 0; i < 2000; ++i) uris.push_back("file:///" + std::string(88, 'a') + std::to_string(1000 + i));
    const auto messages = plat::handOverMessages(uris);
    ASSERT_TRUE(messages);
    EXPECT_GT(messages->size(), 1u);
    std::vector<std::string> carried;
    for (const auto& message : *messages) {
        EXPECT_LE(message.size(), plat::kHandOverMessageLimit);
        const auto read = plat::readHandOverMessage(message);
        ASSERT_EQ(read.state, MessageState::Complete) << read.why;
        carried.insert(carried.end(), read.uris.begin(), read.uris.end());
    }
    EXPECT_EQ(carried, uris);

    // The first fills the limit by itself and leaves no room for the header, the second is empty,
    // and the third contains the zero byte that marks a URI's end.
    for (const auto& uncarriable : {std::string(plat::kHandOverMessageLimit, 'a'), ""s, "file:///a\0b"s}) {
        EXPECT_FALSE(plat::handOverMessages({"file:///ok", uncarriable})) << uncarriable.size();
    }
}

TEST(HandOverMessage, LiesAreRefusedAsSoonAsTheyShow) {
    // Header and payload together would be one byte over the limit. Only the header is passed, so
    // the refusal must not wait for the payload.
    const std::string limitOver = header(1, plat::kHandOverMessageLimit - plat::kHandOverHeaderSize + 1);
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {"GET / HTTP/1.1\r\n", "not a hand-over message"},
        {"plh!", "not a hand-over message"},
        {"x", "not a hand-over message"},
        {header(2, 0), "version 2 unknown"},
        {limitOver, "over the limit"},
        {header(1, 0xffffffff), "over the limit"},
        {header(1, 2) + "a\0b"s, "after the end"},
        {header(1, 1) + "a", "not ended"},
        {header(1, 3) + "a\0\0"s, "an empty URI"},
        {header(1, 1) + "\0"s, "an empty URI"},
        {header(1, 3) + "\xc3\x28\0"s, "not UTF-8"},
    };
    for (const auto& [bytes, why] : cases) {
        const auto read = plat::readHandOverMessage(bytes);
        EXPECT_EQ(read.state, MessageState::Invalid) << why;
        EXPECT_NE(read.why.find(why), std::string::npos) << read.why;
        // Nothing is returned even where a valid URI came first, as with the "a" before an empty
        // one.
        EXPECT_TRUE(read.uris.empty());
    }
}
