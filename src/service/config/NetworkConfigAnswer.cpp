/*
 * Turns the raw answer of a configuration request into an Answer: rejected with an error, or
 * accepted with the reply as a dictionary. handleAnswer checks the transport error, the JSON and
 * the server's status in that order, then has p_decodeProfileWithString unpack the profile text
 * and puts the result back in its place. Both are static and work on their arguments alone.
 */
#include "service/config/NetworkConfigDAL.h"

#include "foundation/TypeConversion.h"
#include "foundation/compress/ZlibInflate.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/crypto/Base64Decoded.h"
#include "foundation/guarded/GuardedDictionary.h"
#include "platform/text/Utf16.h"

// The answer side of a configuration page, apart from the request so that
// it can be exercised without a network.

namespace {

BaseError errorAsItCame(const plat::Error& error) { return BaseError(error.domain(), error.code(), error.userInfo()); }

}  // namespace

NetworkConfigDAL::Answer NetworkConfigDAL::handleAnswer(const plat::Bytes& body,
                                                        const std::optional<plat::Error>& transportError) {
    // The body is not looked at here: a failed transfer may have left it empty or cut short.
    if (transportError) return {false, {}, errorAsItCame(*transportError)};

    std::optional<plat::Error> parseError;
    const plat::Value reply = toDictionaryWithError(body, &parseError);
    if (parseError) return {false, {}, errorAsItCame(*parseError)};
    // JSON of another kind has no parse error, but is no reply either.
    if (!reply.isDictionary()) return {false, {}, BaseError::createErrorWithModelConversion()};

    const plat::Dictionary& fields = reply.dictionary();
    if (!asBool(numberForKeyZQSafe(fields, "status"))) {
        return {false,
                {},
                BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeServer,
                                                    asInteger(numberForKeyZQSafe(fields, "errcode")),
                                                    stringForKeyZQSafe(fields, "error"))};
    }

    const plat::Value data = dictionaryForKeyZQSafe(fields, "data");
    // A true status without data still counts as accepted; the caller gets an empty value and no
    // error.
    if (!data.isDictionary()) return {true, {}, std::nullopt};
    const std::int64_t cursor = asLongLong(numberForKeyZQSafe(data.dictionary(), "cursor_id"));
    const std::optional<std::string> profileText = stringForKeyZQSafe(data.dictionary(), "profile");
    // A profile that is missing or cannot be unpacked does not fail the page: it becomes an empty
    // dictionary, which still receives the cursor below.
    plat::Dictionary profile =
        profileText ? p_decodeProfileWithString(*profileText).value_or(plat::Dictionary()) : plat::Dictionary();
    profile.set("cursor_id", cursor);

    plat::Dictionary page = data.dictionary();
    page.set("profile", std::move(profile));
    plat::Dictionary result = fields;
    result.set("data", std::move(page));
    return {true, plat::Value(std::move(result)), std::nullopt};
}

std::optional<plat::Dictionary> NetworkConfigDAL::p_decodeProfileWithString(std::string_view text) {
    // Counted in UTF-16 units, as is the cutting below, so the offsets agree.
    const std::size_t length = plat::utf16Length(text);
    if (length == 0 || length % 4 != 0) return std::nullopt;
    const std::size_t part = length / 4;
    std::string joined;
    // For ABCDEFGH, length 8 and part 2, the order 2, 0, 3, 1 gives EF, AB, GH, CD, joined as
    // EFABGHCD.
    for (const std::size_t index : kProfilePartOrder) joined += plat::utf16Substring(text, index * part, part);

    const plat::Bytes packed =
        base64Decoded(std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()));
    const std::optional<plat::Bytes> plain = inflateZlibStream(packed, kMaxProfileLength);
    if (!plain) return std::nullopt;
    std::optional<plat::Error> parseError;
    const plat::Value profile = dictionaryWithJSONData(std::span<const std::uint8_t>(*plain), &parseError);
    if (!profile.isDictionary()) return std::nullopt;
    return profile.dictionary();
}
