#pragma once

#include "library/cloud/CloudReply.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The client of the two cloud playlist services (the cloud list service and
/// the DOduza service): signs each request, enciphers its body with a
/// passphrase of this run, sends it and deciphers the reply.
///
/// The passphrase travels to the service RSA-enciphered inside the query
/// value "p", so the service can read bodies while no constant of the
/// program can.
///
/// Thread contract: every operation from any thread; the fields are set once
/// when the manager is made. Callbacks run once at most, on the main queue.
class CloudManager {
public:
    using Callback =
        std::function<void(const std::optional<plat::Dictionary>& reply,
                           const std::optional<plat::UrlResponse>& response, const std::optional<plat::Error>& error)>;

    /// Configuration keys of the two services' addresses; each ends in "/".
    static constexpr const char* kCloudListKey = "NetworkOptionCloudList";
    static constexpr const char* kDOduzaKey = "NetworkOptionDOduza";
    static constexpr const char* kLogModule = "sendRequestCloudData";

    /// The body cipher's key and initialisation vector, each 16 characters.
    struct BodyCipher {
        std::string key;
        std::string iv;
    };

    static CloudManager& shared();
    /// A manager with a new passphrase and the application's key and ids.
    CloudManager();

    /// `params`: "clientver", "uid", "token" and "method" (the path below
    /// "v<version>/"; a "." or ".." segment is refused with an error).
    /// `data` becomes the enciphered JSON body; an empty one sends no body.
    void sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data, std::int64_t version,
                              double timeoutInterval, bool isDOduza, Callback callback) const;

    const std::string& aseString() const { return aseString_; }

    /// The first 16 characters of the lower-case hex MD5 of the passphrase
    /// as the key, the last 16 as the initialisation vector.
    static BodyCipher bodyCipherOf(std::string_view passphrase);
    /// The method's path with each segment percent-encoded and its "/" kept;
    /// nothing for a "." or ".." segment, which would leave the version's path.
    static std::optional<std::string> methodPath(std::string_view method);

    /// How an answer is taken, after deciphering its body with `cipher`.
    static CloudReplyOutcome replyOutcome(const BodyCipher& cipher, const plat::Bytes& body,
                                          const std::optional<plat::UrlResponse>& response,
                                          const std::optional<plat::Error>& transportError, bool isLast);
    const BodyCipher& bodyCipher() const { return cipher_; }

private:
    using QueryPairs = std::vector<std::pair<std::string, std::string>>;

    /// The object's JSON bytes, enciphered; nothing when it is no JSON.
    std::optional<plat::Bytes> _innerEncodeString(const plat::Value& object) const;
    /// Nothing when the bytes do not decipher (length or padding wrong).
    std::optional<plat::Bytes> _innerDecodeString(std::span<const std::uint8_t> bytes) const;
    /// The "p" query value: upper-case hex RSA of {"aes", "uid", "token"};
    /// empty when that text is too long for the key.
    std::string _innerCalculatePKey(std::int64_t uid, const std::string& token) const;
    /// The "key" query value for the time `t` in whole seconds.
    std::string _innerCalculateKey(std::int64_t t) const;
    /// The URL with "?" (unless it has one) and the pairs, every value
    /// percent-encoded.
    static std::string _innerJoinUrl(const std::string& url, const QueryPairs& params);
    static std::optional<plat::Bytes> decipher(const BodyCipher& cipher, std::span<const std::uint8_t> bytes);

    const std::string aseString_;
    const std::string publicKeys_;
    const std::string appKey_;
    const std::string machineID_;
    const std::uint64_t appID_;
    const BodyCipher cipher_;
};
