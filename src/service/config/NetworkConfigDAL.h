#pragma once

#include "foundation/config/ConfigPageRequest.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"
#include "service/http/ZQRequesterStrategyManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

/// One page of the server configuration from the configuration service: a
/// signed GET whose "profile" comes back packed (four shuffled parts of
/// Base64 over zlib over JSON) and is unpacked here.
///
/// Thread contract: downLoadConfigWithCursorId blocks its (background)
/// caller until the first answer has been handled, and reads the user state
/// on the main thread, so it must not run on a thread the main thread waits
/// for. One download at a time per instance. The static operations have no
/// state; any thread.
class NetworkConfigDAL final : public ConfigPageRequest {
public:
    /// The configuration key of the service's address.
    static constexpr const char* kConfigIndexKey = "listen.configmodule.appconfig.index";
    /// How a profile's four equal parts are joined again: part
    /// kProfilePartOrder[0] first, and so on. The service shuffles to match.
    static constexpr std::array<std::size_t, 4> kProfilePartOrder{2, 0, 3, 1};
    /// Unpacked profiles larger than this are refused: a page takes a few
    /// KiB, and a small reply must not exhaust memory.
    static constexpr std::size_t kMaxProfileLength = 16 * 1024 * 1024;
    static constexpr double kTimeoutSeconds = 30;

    /// What one way's answer came to: whether it is accepted, the reply to
    /// return, or the error that ends the download.
    struct Answer {
        bool accepted = false;
        plat::Value result;
        std::optional<BaseError> error;
    };

    /// Requests through the ways `manager` knows.
    explicit NetworkConfigDAL(
        std::shared_ptr<ZQRequesterStrategyManager> manager = ZQRequesterStrategyManager::shared());

    /// The factory the configuration task is given at start.
    static ConfigPageRequestFactory factory();

    plat::Value downLoadConfigWithCursorId(std::int64_t cursorId, std::optional<BaseError>& error) override;

    /// A transport error ends the download as it came; a body that is not a
    /// JSON object, or a false "status" (the server's "errcode" and "error"),
    /// ends it with an error; a true one is accepted, with "data"."profile"
    /// unpacked and given "cursor_id" when there is "data".
    static Answer handleAnswer(const plat::Bytes& body, const std::optional<plat::Error>& transportError);

    std::int64_t count() const { return count_; }

private:
    /// The unpacked profile; nothing for the empty text, a length that is
    /// not a multiple of 4, or a failure of any step.
    static std::optional<plat::Dictionary> p_decodeProfileWithString(std::string_view text);
    plat::Dictionary requestParameters(std::int64_t cursorId) const;

    const std::shared_ptr<ZQRequesterStrategyManager> manager_;
    std::int64_t count_ = 0;
};
