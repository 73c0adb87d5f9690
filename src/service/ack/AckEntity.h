#pragma once

#include "platform/value/Value.h"
#include "service/ack/AckConfigEntity.h"
#include "service/ack/AckHostListEntity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

/// The whole host list: which servers serve which service, and the alias
/// hosts of each host, with their versions. Read from a host-list server or
/// from the cache files "ack" and "defaultAck".
///
/// Threads: an entity is changed by one thread at a time (the request's
/// completion runs on its session's queue); once the host-list service
/// adopts it, it is only read, from any thread.
class AckEntity : public std::enable_shared_from_this<AckEntity> {
public:
    using Completion = std::function<void(int code)>;
    /// Codes of readFromRemote.
    static constexpr int kSuccess = 0;
    static constexpr int kNoAnswer = -1;
    static constexpr int kInvalidReply = -2;

    /// Services 999, 10000, 18, 10002, 70 and 10085 at version 0.
    AckEntity();
    /// The same numbers and copies of the four dictionaries; the entries
    /// themselves are shared.
    AckEntity(const AckEntity& entity) = default;
    AckEntity& operator=(const AckEntity& entity) = default;

    /// Reads the named cache file, then "defaultAck" when that fails or no
    /// name is given. Whether one of them gave the service entries.
    bool readFromFile(std::string_view name);
    /// Replaces "defaultAck", then the named file, each atomically, so a
    /// crash leaves at least one whole copy. Failures are logged.
    void writeToFile(std::string_view name) const;

    /// POSTs the versions to `address`, sending `host` as the Host field,
    /// and takes the newer entries of the answer into this entity. The
    /// completion runs on a new session's queue with 0, -1 (no answer, or
    /// HTTP 503) or -2 (an invalid reply, which leaves the entity as it
    /// was). It holds the entity weakly and is not called once the entity
    /// is gone; the entity must live in a shared_ptr.
    void readFromRemote(const std::string& address, const std::string& host, Completion completion);

    /// The source of the request's random numbers (non-negative, 31 bits);
    /// tests fix it. An empty function puts back the seeded generator.
    void setRandomNumberSource(std::function<std::int32_t()> source);

    /// The cache folder.
    static std::filesystem::path checkDirectory();
    /// The address with "?" (or "&" after an existing query) and each
    /// parameter as key=value, joined with "&"; keys and values are
    /// percent-encoded, so a value cannot add parameters of its own.
    static std::string joinUrl(std::string_view address, const plat::Dictionary& params);

    std::int64_t isp = 0;
    std::int64_t area = 0;
    /// Service id to version number, in the order the ids came.
    plat::Dictionary dicSerVer;
    std::map<std::string, std::shared_ptr<const AckConfigEntity>> dicSerEntity;
    /// Host key to version number.
    plat::Dictionary hostVersionDictionary;
    std::map<std::string, std::shared_ptr<const AckHostListEntity>> hostListEntityDictionary;

private:
    bool _innerReadFromPath(const std::filesystem::path& path);

    std::function<std::int32_t()> randomNumber_;
};
