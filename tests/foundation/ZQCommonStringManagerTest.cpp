/*
 * Checks how ZQCommonStringManager deciphers its resource and splits it into a list of strings.
 * Each fixture test points the process-wide resource folder at a temporary bundle and supplies key
 * and IV through the environment. The resource is enciphered by openssl, so the reader is tested
 * against an independent writer. The final test drops both variables and opens the resource that
 * the build made.
 */
#include "foundation/config/ZQCommonStringManager.h"

#include "ToolOracle.h"
#include "foundation/crypto/HexText.h"
#include "platform/files/Bundle.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// A key and IV of the tests' own, never the built-in ones.
constexpr std::string_view kKey = "testCommonKey-0123456789";
// AES-192 needs a key of 24 bytes and CBC an IV of 16, which are exactly the lengths of these two
// texts.
constexpr std::string_view kIV = "testCommonIV-012";

class ZQCommonStringManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder is a setting of the whole process, so the old one is kept here and put back
        // in TearDown for later tests.
        previous = plat::resourceFolder();
        plat::setResourceFolder(bundle.path());
    }
    void TearDown() override { plat::setResourceFolder(previous); }

    /// The resource as the build makes it: openssl enc -aes-192-cbc.
    void writeResource(std::string_view plain) {
        test::writeFileBytes(bundle / "plain", test::bytesOf(plain));
        // openssl takes -K and -iv as hex digits, hence the conversion of both texts.
        const auto cipher = test::toolOutput({"openssl", "enc", "-aes-192-cbc", "-K", lowerHex(test::bytesOf(kKey)),
                                              "-iv", lowerHex(test::bytesOf(kIV)), "-in", (bundle / "plain").string()});
        ASSERT_TRUE(cipher);
        test::writeFileBytes(bundle / "zqCommonSss.zq", *cipher);
    }

    test::ScopedEnv key{"PLIMO_COMMON_STRINGS_KEY", std::string(kKey)};
    test::ScopedEnv iv{"PLIMO_COMMON_STRINGS_IV", std::string(kIV)};
    test::TempDir bundle;
    std::filesystem::path previous;
};

}  // namespace

TEST_F(ZQCommonStringManagerTest, SplitsTheDecipheredTextAtEveryDoubleBar) {
    // The four bars in a row hold an empty entry between two separators, and the pair at the end
    // adds an empty last entry. The single bar in "三|x" does not split.
    writeResource("zero||one||||三|x||");
    const ZQCommonStringManager strings;
    const std::vector<std::string> expected = {"zero", "one", "", "三|x", ""};
    EXPECT_EQ(ZQCommonStringManager::deCompressCommonString(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(strings.zqCommonTypeString(i), expected[i]);
    // An index past the end gives an empty text. SIZE_MAX would wrap to 0 if the bounds check
    // added one to it.
    EXPECT_EQ(strings.zqCommonTypeString(expected.size()), "");
    EXPECT_EQ(strings.zqCommonTypeString(SIZE_MAX), "");
}

TEST_F(ZQCommonStringManagerTest, MissingOrDamagedResourcesGiveAnEmptyList) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"missing", [] {}},
        {"empty text", [&] { writeResource(""); }},
        {"not UTF-8", [&] { writeResource("\xff\xfe||x"); }},
        {"random bytes", [&] { test::writeFileBytes(bundle / "zqCommonSss.zq", test::randomBytes(48, 11)); }},
        {"cut short",
         [&] {
             writeResource("zero||one||two||three");
             // The 21 bytes of text are padded to 32 when enciphered; 24 leaves one and a half AES
             // blocks.
             std::filesystem::resize_file(bundle / "zqCommonSss.zq", 24);
         }},
    };
    for (const auto& [name, prepare] : cases) {
        std::filesystem::remove(bundle / "zqCommonSss.zq");
        prepare();
        const ZQCommonStringManager strings;
        EXPECT_TRUE(ZQCommonStringManager::deCompressCommonString().empty()) << name;
        EXPECT_EQ(strings.zqCommonTypeString(0), "") << name;
    }
}

TEST_F(ZQCommonStringManagerTest, AnotherKeyDoesNotOpenTheResource) {
    writeResource("zero||one");
    // This key has the right length, so the refusal comes from its content and not from its size.
    const test::ScopedEnv otherKey("PLIMO_COMMON_STRINGS_KEY", "otherCommonKey-012345678");
    EXPECT_TRUE(ZQCommonStringManager::deCompressCommonString().empty());
}

// The build enciphers the resource with the key unit's values; the program
// must open it with the same ones.
TEST(ZQCommonStringManagerBundle, TheBuiltResourceOpensWithTheBuiltInKey) {
    unsetenv("PLIMO_COMMON_STRINGS_KEY");
    unsetenv("PLIMO_COMMON_STRINGS_IV");
    const auto previous = plat::resourceFolder();
    plat::setResourceFolder(PLIMO_RESOURCES);
    const auto strings = ZQCommonStringManager::deCompressCommonString();
    // Without the fixture there is no TearDown, so the folder is restored by hand before the
    // check.
    plat::setResourceFolder(previous);
    EXPECT_GE(strings.size(), 5u);
}
