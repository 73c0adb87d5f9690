// The plain text of an upload: a head line describing the batch and this
// installation, then every mail's packed form, and its cipher.
#include "service/statistics/StatisticsProtocol.h"

#include "foundation/crypto/AesCipher.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/StartupMark.h"

namespace {

// Returns a view, not a copy, so the text must outlive the use of the bytes.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Builds one line of ten tab-separated fields ended by CR LF. The second is the number of mails,
// so a batch of three starts with 100, 3 and the uuid.
std::string StatisticsProtocol::generatePackageHead(std::size_t count) const {
    ZQ_STARTUP_MARK();
    const std::string head = "100\t" + std::to_string(count) + "\t" + info_.uuid + "\t0\t" +
                             std::to_string(info_.appID) + "\t" + std::to_string(ApplicationInfo::appVersion()) + "\t" +
                             std::to_string(channelID_) + "\t" + ApplicationInfo::systemName() + "\t" + info_.guid +
                             "\t" + ApplicationInfo::machineID() + "\r\n";
    ZQ_STARTUP_MARK();
    return head;
}

// The count in the head and the mails appended come from the same list and must keep agreeing.
std::string StatisticsProtocol::packMails(const Mails& mails) const {
    std::string package = generatePackageHead(mails.size());
    for (const auto& mail : mails) package += mail->pack();
    return package;
}

// dynamicPassword_ is derived in readPlainReply, so a key exchange has to succeed before this
// gives a body the service can match to its reply.
std::optional<plat::Bytes> StatisticsProtocol::_innerEncryptMails(std::string_view package) const {
    return encipher(bytesOf(package), dynamicPassword_);
}

std::optional<plat::Bytes> StatisticsProtocol::encipher(std::span<const std::uint8_t> plain,
                                                        std::string_view key) const {
    // No result here makes postData report a failed upload instead of sending.
    if (info_.uuid.size() < 16) return std::nullopt;
    return AESEncryptWithKey(plain, key, std::string_view(info_.uuid).substr(0, 16));
}
