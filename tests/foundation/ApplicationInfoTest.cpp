/*
 * Checks the application's identity values and the keys derived from them. Digests are worked out
 * a second time by python3 in a separate process, so the code is not measured against itself, and
 * system facts come from an emulated system that lasts for a scope. The app key and the public key
 * follow the environment at each call, whereas the machine id and the sandbox flag are kept from
 * their first reading, so for those two the first call in the process decides.
 */
#include "foundation/identity/ApplicationInfo.h"

#include "ToolOracle.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/ZQRSA.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/identity/MachineID.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

/// Puts an emulated system in place for the scope.
struct EmulatedSystem {
    explicit EmulatedSystem(plat::SystemInfo::Emulation emulation) { plat::SystemInfo::emulate(std::move(emulation)); }
    // Ends emulation altogether instead of bringing back an earlier one, so these scopes must
    // follow one another and not be nested.
    ~EmulatedSystem() { plat::SystemInfo::emulate(std::nullopt); }
};

// The text is passed as an argument of its own and not pasted into the script, so it needs no
// quoting. If the tool fails, the returned words cannot equal a digest and the comparison fails
// visibly.
std::string pythonMd5(const std::string& text) {
    return test::toolLine(
               {"python3", "-c", "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())", text})
        .value_or("python3 failed");
}

bool isLowerHex32(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(ApplicationInfo, IdVersionAndChannel) {
    EXPECT_EQ(ApplicationInfo::appID(), 1155);
    EXPECT_EQ(ApplicationInfo::appVersionString(), AppBundleInfo::main().shortVersionString);
    EXPECT_EQ(ApplicationInfo::appVersionString(), "2.4.5");
    EXPECT_EQ(ApplicationInfo::appVersion(), 245);
    EXPECT_EQ(ApplicationInfo::appVersionNoDotString(), "245");
    EXPECT_EQ(ApplicationInfo::appChannelID(), 1009);

    // The number is the text with its dots dropped, so 2.10.1 becomes 2101 and not something
    // between 2.4.5 and 3. Empty text gives 0.
    const std::pair<std::string, std::int64_t> versions[] = {{"2.4.5", 245}, {"2.4.6", 246}, {"2.10.1", 2101},
                                                             {"2.2.4", 224}, {"3", 3},       {"", 0}};
    for (const auto& [text, number] : versions) EXPECT_EQ(ApplicationInfo::versionNumberOf(text), number) << text;
    // 2101 is larger than 246 and still gets 1009, so the other channel is not given to every
    // version from 246 upwards.
    EXPECT_EQ(ApplicationInfo::channelIDOf(245), 1009);
    EXPECT_EQ(ApplicationInfo::channelIDOf(246), 1016);
    EXPECT_EQ(ApplicationInfo::channelIDOf(2101), 1009);
}

TEST(ApplicationInfo, SystemVersionForms) {
    struct Case {
        plat::SystemVersion version;
        std::string dotted, name;
        bool greater10, equal10_13;
    };
    // Despite its name, greater10 follows the second number of the version: 10.15.7 and 12.11.0
    // are true, while 11.2.0 is false because 2 is not above 10, and 10.10.5 is false because 10
    // is not either.
    const Case cases[] = {
        {{10, 15, 7}, "10.15.7", "Mac_10_15_7", true, false}, {{11, 2, 0}, "11.2.0", "Mac_11_2_0", false, false},
        {{10, 13, 6}, "10.13.6", "Mac_10_13_6", true, true},  {{10, 10, 5}, "10.10.5", "Mac_10_10_5", false, false},
        {{12, 11, 0}, "12.11.0", "Mac_12_11_0", true, false}, {{0, 0, 0}, "0.0.0", "Mac_0_0_0", false, false},
    };
    for (const auto& c : cases) {
        const EmulatedSystem system({c.version, std::nullopt, std::nullopt});
        EXPECT_EQ(ApplicationInfo::systemVersion(), c.version);
        EXPECT_EQ(ApplicationInfo::systemVersionDotString(), c.dotted);
        EXPECT_EQ(ApplicationInfo::systemName(), c.name);
        EXPECT_EQ(ApplicationInfo::systemVersionGreater10(), c.greater10) << c.dotted;
        EXPECT_EQ(ApplicationInfo::systemVersionEqual10_13(), c.equal10_13) << c.dotted;
    }
}

TEST(ApplicationInfo, ModelComesFromTheSystem) {
    {
        // The inner scope ends this emulation before the next one starts; otherwise its destructor
        // would switch the second one off.
        const EmulatedSystem system({{10, 15, 7}, "MacBookPro16,1", std::nullopt});
        EXPECT_EQ(ApplicationInfo::model(), "MacBookPro16,1");
    }
    const EmulatedSystem system({{10, 15, 7}, std::nullopt, std::nullopt});
    // An unknown model is reported as no value, not as empty text.
    EXPECT_EQ(ApplicationInfo::model(), std::nullopt);
}

TEST(ApplicationInfo, AppKeyIsBuiltInUnlessConfigured) {
    ::unsetenv("PLIMO_APP_KEY");
    const std::string builtIn = ApplicationInfo::appKey();
    EXPECT_EQ(builtIn.size(), 32u);
    EXPECT_EQ(builtIn.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
              std::string::npos);
    ::setenv("PLIMO_APP_KEY", "configuredKey0123456789abcdefghi", 1);
    // The built-in key has been read already, so getting the configured one now shows that the
    // variable is consulted at each call.
    EXPECT_EQ(ApplicationInfo::appKey(), "configuredKey0123456789abcdefghi");
    ::setenv("PLIMO_APP_KEY", "", 1);
    // An empty variable counts as not configured.
    EXPECT_EQ(ApplicationInfo::appKey(), builtIn);
    ::unsetenv("PLIMO_APP_KEY");
}

TEST(ApplicationInfo, ValidationKeySignsIdKeyVersionAndNumber) {
    ::unsetenv("PLIMO_APP_KEY");
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{-5}}) {
        // The parts are joined without separators: id, key, version without dots, then the number.
        // For -5 the text therefore ends in 245-5, with the sign kept.
        const std::string signedText = "1155" + ApplicationInfo::appKey() + "245" + std::to_string(n);
        EXPECT_EQ(ApplicationInfo::getAppValidationKey(n), pythonMd5(signedText)) << n;
    }
}

TEST(ApplicationInfo, Md5KeyTakesSecondDictionaryFirstAndSkipsMissingKeys) {
    const plat::Value first{{"a", "1"}, {"b", "first"}, {"n", 7}};
    const plat::Value second{{"b", "second"}, {"c", 2.5}};
    struct Case {
        std::vector<std::string> keys;
        std::string joined;
    };
    // Values are joined in the order of the keys. In the first row b is in both dictionaries and
    // the second one wins, giving 1, second and 2.5. In the second row the missing key adds
    // nothing, so 2.5, 1 and 7 make 2.517. A key listed twice is used twice.
    const Case cases[] = {
        {{"a", "b", "c"}, "1second2.5"},
        {{"c", "missing", "a", "n"}, "2.517"},
        {{"b", "b"}, "secondsecond"},
        {{"missing"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationInfo::calMD5KeyWithParam1(first, second, c.keys), pythonMd5(c.joined)) << c.joined;
    }
    // Absent values in place of the dictionaries behave like empty ones: no key is found and the
    // digest is that of empty text.
    EXPECT_EQ(ApplicationInfo::calMD5KeyWithParam1(plat::Value(), plat::Value(), cases[0].keys), md5(""));
}

TEST(ApplicationInfo, MachineIdIsAppSpecificStableAndComputedOnce) {
    const std::string id = ApplicationInfo::machineID();
    EXPECT_TRUE(isLowerHex32(id)) << id;
    EXPECT_EQ(id, appSpecificMachineID(plat::SystemInfo::machineId()));

    // Sized before the threads start, so each thread writes to its own string and no element
    // moves. That makes a lock unnecessary, and the strings are read only after the joins.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = ApplicationInfo::machineID(); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, id);

    // Cached: a different system id later does not change it.
    const EmulatedSystem system({{10, 15, 7}, std::nullopt, "00000000000000000000000000000001"});
    EXPECT_EQ(ApplicationInfo::machineID(), id);
}

TEST(ApplicationInfo, MachineIdDerivation) {
    // A missing system id and an empty one give the same fixed result, so callers get a
    // well-formed id in both cases.
    EXPECT_EQ(appSpecificMachineID(std::nullopt), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(appSpecificMachineID(""), "d41d8cd98f00b204e9800998ecf8427e");

    const std::string systemId = "0123456789abcdef0123456789abcdef";
    const std::string derived = appSpecificMachineID(systemId);
    // The expected id is an HMAC-SHA256 with the system id as the key and the bundle identifier as
    // the message, cut to its first 32 hex digits.
    const auto expected =
        test::toolLine({"python3", "-c",
                        "import hmac,hashlib,sys; print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), "
                        "hashlib.sha256).hexdigest()[:32])",
                        systemId, std::string(AppBundleInfo::main().identifier)});
    // Must be fatal, since the next line reads the value.
    ASSERT_TRUE(expected);
    EXPECT_EQ(derived, *expected);
    EXPECT_NE(derived, systemId);
    EXPECT_NE(derived, md5(systemId));
    // The two system ids differ only in their last digit, which must be enough to give another id.
    EXPECT_NE(derived, appSpecificMachineID("0123456789abcdef0123456789abcdee"));
}

TEST(ApplicationInfo, SandboxFlagIsReadOnce) {
    ::setenv("APP_SANDBOX_CONTAINER_ID", "container", 1);
    // Has to be the first reading of the flag in the process. After the variable is removed the
    // answer stays true, because it is not looked up again.
    EXPECT_TRUE(ApplicationInfo::isSandboxed());
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_TRUE(ApplicationInfo::isSandboxed());
}

TEST(ApplicationInfo, PublicKeyIsAUsable1024BitPemKey) {
    const std::string key = ApplicationInfo::publicKey();
    EXPECT_EQ(key.size(), 271u);
    EXPECT_EQ(std::count(key.begin(), key.end(), '\n'), 5);
    // A 1024-bit key handles blocks of 128 bytes, and PKCS #1 v1.5 padding needs 11 of them, which
    // leaves 117 for the text. The result is 128 bytes written as 256 hex digits. One byte more
    // does not fit and gives empty text.
    EXPECT_EQ(ZQRSA::rsaPublicKey(key, std::string(117, 'k'), true).size(), 256u);
    EXPECT_EQ(ZQRSA::rsaPublicKey(key, std::string(118, 'k'), true), "");
}

TEST(ApplicationInfo, PublicKeyComesFromItsFileWhenThatCanBeRead) {
    const std::string builtIn = ApplicationInfo::publicKey();
    const test::TempDir dir;
    // Not a usable key, on purpose: the file's text has to come back unchanged, so it is not
    // checked at this point.
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nfrom the file\n-----END PUBLIC KEY-----\n";
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so the
    // text is on disk before the key is read.
    std::ofstream(dir / "key.pem") << pem;
    {
        const test::ScopedEnv file("PLIMO_PUBLIC_KEY_FILE", (dir / "key.pem").string());
        EXPECT_EQ(ApplicationInfo::publicKey(), pem);
    }
    // An empty setting, a file that does not exist and a folder in place of a file all fall back
    // to the built-in key.
    for (const std::string& unusable : {std::string(), (dir / "missing.pem").string(), dir.path().string()}) {
        const test::ScopedEnv file("PLIMO_PUBLIC_KEY_FILE", unusable);
        EXPECT_EQ(ApplicationInfo::publicKey(), builtIn) << unusable;
    }
}
