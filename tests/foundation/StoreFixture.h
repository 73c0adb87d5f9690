#pragma once

#include "ToolOracle.h"
#include "support/RecordedCalls.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/subscription/Subscription.h"

// Shared by the tests of the enciphered stores ("User", "config2") and the
// common strings: a test key in place of the built-in one, the outside
// oracles (openssl, python3) and the captured system log. The process's
// application home is a temporary folder (see StoreFixture.cpp).
namespace test {

/// 32 characters, like the application key; never the built-in one.
inline constexpr std::string_view kTestAppKey = "testAppKey-0123456789abcdefghijk";

/// Deciphers a stored file with `openssl enc -d -des-ecb` under the key's
/// first eight bytes; nothing when openssl refuses it.
std::optional<std::string> opensslDesDecipher(const std::filesystem::path& file, std::string_view key);

/// Runs a Python check over a JSON text: `script` reads the object as `d`
/// and raises (assert) when it is wrong. Answers python's complaint, or ""
/// when the check passed.
std::string pythonJsonCheck(const std::string& jsonText, const std::string& script);

/// The lines written to the system log while it lives.
class SystemLogLines {
public:
    SystemLogLines();
    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;

private:
    RecordedCalls<std::string> lines_;
    plat::Subscription subscription_;
};

/// The test application key for a test's lifetime.
class TestAppKey {
public:
    TestAppKey() : env_("PLIMO_APP_KEY", std::string(kTestAppKey)) {}

private:
    ScopedEnv env_;
};

}  // namespace test
