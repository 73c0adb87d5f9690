/*
 * Checks which registered class UrlProtocolRegistry picks for a URL. Each PrefixProtocol answers
 * with its own name, so the text returned by loadedBy tells which class served the request, or
 * which error came back.
 */
#include "platform/web/UrlProtocolRegistry.h"

#include <gtest/gtest.h>

namespace {

// Takes URLs that start with its prefix and answers its own name.
class PrefixProtocol final : public plat::UrlProtocolClass {
public:
    PrefixProtocol(std::string prefix, std::string answer) : prefix_(std::move(prefix)), answer_(std::move(answer)) {}
    bool canInitWithRequest(const std::string& url) const override { return url.starts_with(prefix_); }
    void startLoading(const std::string&, plat::SchemeAnswer answer) const override {
        answer(plat::SchemeResponse{{answer_.begin(), answer_.end()}, "text/plain"});
    }

private:
    const std::string prefix_;
    const std::string answer_;
};

// Expects the answer before the handler call returns, because the callback writes to a local
// variable. The initial text survives only if nothing answered, which keeps silence apart from an
// error.
std::string loadedBy(const plat::UrlProtocolRegistry& registry, const std::string& url) {
    std::string result = "<unanswered>";
    registry.schemeHandler()(url, [&](const std::variant<plat::SchemeResponse, plat::Error>& answer) {
        if (const auto* response = std::get_if<plat::SchemeResponse>(&answer)) {
            result.assign(response->bytes.begin(), response->bytes.end());
        } else {
            result = "error " + std::to_string(std::get<plat::Error>(answer).code());
        }
    });
    return result;
}

}  // namespace

TEST(UrlProtocolRegistry, TheLastRegisteredClassThatTakesTheRequestServesIt) {
    plat::UrlProtocolRegistry registry;
    EXPECT_EQ(loadedBy(registry, "adzip://h/x"), "error -1002");
    registry.registerClass("Wide", std::make_shared<PrefixProtocol>("adzip:", "wide"));
    // Both prefixes match the special URL, so only the order of registration decides.
    registry.registerClass("Narrow", std::make_shared<PrefixProtocol>("adzip://special/", "narrow"));
    EXPECT_EQ(loadedBy(registry, "adzip://special/x"), "narrow");
    EXPECT_EQ(loadedBy(registry, "adzip://h/x"), "wide");
    EXPECT_EQ(loadedBy(registry, "other://h/x"), "error -1002");

    // Registering a name again replaces the class and makes it the last.
    registry.registerClass("Wide", std::make_shared<PrefixProtocol>("adzip:", "wide again"));
    // "Wide" is now the last one and beats the narrower prefix.
    EXPECT_EQ(loadedBy(registry, "adzip://special/x"), "wide again");
    registry.unregisterClass("Wide");
    EXPECT_FALSE(registry.isRegistered("Wide"));
    EXPECT_TRUE(registry.isRegistered("Narrow"));
    // Only "Narrow" is left, and its prefix does not match this URL.
    EXPECT_EQ(loadedBy(registry, "adzip://h/x"), "error -1002");
}
