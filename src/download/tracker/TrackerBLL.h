#pragma once

#include "foundation/user/ZQAuth.h"
#include "platform/value/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Asks the trackers where a song, a music video or a cloud file can be
/// downloaded and how large it is. Each request builds a signed query from
/// the file, the user (UserManager) and the application (ApplicationInfo),
/// sends it through TrackerDAL and answers once: a non-empty address list
/// (first entry preferred) with the size in bytes, or no list, 0 and an
/// error with a code.
///
/// Every query value is percent-encoded, so a token, module or id holding
/// "&" or "#" cannot add or cut parameters; the signing keys are taken over
/// the raw values.
///
/// Thread contract: a request may start on any thread that may read
/// UserManager; it reads the user there and returns at once. Completions run
/// on the URL session's callback queue, or on the network queue when the
/// request fails before anything is sent. No state is kept between requests.
class TrackerBLL {
public:
    using CompleteHandler = std::function<void(const std::optional<std::vector<std::string>>& urls,
                                               std::uint64_t fileSize, const std::optional<plat::Error>& error)>;
    /// The "|"-separated addresses configured under a key; nothing when none.
    using AddressLookup = std::function<std::optional<std::vector<std::string>>(std::string_view key)>;

    static constexpr int kTimeoutSeconds = 10;

    /// The addresses come from NetworkConfig.
    static AddressLookup networkConfigAddresses();

    explicit TrackerBLL(AddressLookup addresses = networkConfigAddresses(), int timeoutSeconds = kTimeoutSeconds);

    /// A song of the catalogue; `auth` may be null (module "", "play", no album).
    void request(const std::string& fileHash, std::uint64_t qualityType, const std::shared_ptr<const ZQAuth>& auth,
                 CompleteHandler completeHandler) const;
    /// The song query, beginning with "?"; nothing when its salt is unusable.
    std::optional<std::string> generateFillUrl(const std::string& fileHash, std::uint64_t qualityType,
                                               const std::shared_ptr<const ZQAuth>& auth) const;

    /// A music video; the rights record is not read.
    void requestMV(const std::string& fileHash, const std::shared_ptr<const ZQAuth>& auth,
                   CompleteHandler completeHandler) const;
    std::optional<std::string> generateMVFillUrl(const std::string& fileHash,
                                                 const std::shared_ptr<const ZQAuth>& auth) const;

    /// A track the user uploaded; `fileName` is the save name, a point and
    /// the extension.
    void requestCloudMusic(const std::string& fileHash, const std::string& fileName, const std::string& audio_id,
                           const std::string& album_audio_id, CompleteHandler completeHandler) const;
    std::optional<std::string> cloud_generateFillUrl(const std::string& fileHash, const std::string& fileName,
                                                     const std::string& audio_id,
                                                     const std::string& album_audio_id) const;

private:
    /// Sends a song query to its full URL and reads the reply.
    void _innerRequest(const std::string& trackerUrl, CompleteHandler completeHandler) const;
    void _innerMVRequest(const std::string& fileHash, const std::string& trackerUrl,
                         CompleteHandler completeHandler) const;
    /// The first address configured under the key.
    std::optional<std::string> firstAddress(std::string_view key) const;
    /// Answers "Tracker error" -1 from the network queue, for a request that
    /// cannot be sent: the caller still hears back once.
    static void answerUnsent(CompleteHandler completeHandler);

    const AddressLookup addresses_;
    const int timeoutSeconds_;
};
