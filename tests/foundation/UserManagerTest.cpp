/*
 * Runs UserManager against a real user file and checks what a user change leaves behind: the
 * values in memory, the file on disk, the log line and the calls to observers. The fixture deletes
 * the file before each test, so a manager built in a test body starts without a saved user unless
 * the test writes one first. A manager reads its file in the constructor, and userChange has to
 * update memory and reach the observers even when the save fails. Saved files are opened with
 * openssl and Python, so a mistake shared by the program's own reader and writer would still show.
 * The ZQAuth tests at the end need neither file nor fixture.
 */
#include "foundation/user/UserManager.h"

#include "LogFolder.h"
#include "StoreFixture.h"
#include "foundation/crypto/DesCipher.h"
#include "foundation/log/LogAppender.h"
#include "foundation/user/ZQAuth.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/Json.h"
#include "support/Files.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using plat::Value;

namespace {

class UserManagerTest : public testing::Test {
protected:
    // The path is the real default one, shared by the tests, so a user left by an earlier test
    // would otherwise be loaded by the next constructor.
    void SetUp() override { std::filesystem::remove(UserManager::userPlistPath()); }

    const std::filesystem::path path = UserManager::userPlistPath();
    // As fixture members, the key and the log recorder exist before a test body builds its manager
    // and outlive it.
    test::TestAppKey key;
    test::SystemLogLines log;
};

// The defaulted comparison goes field by field and compares the two times exactly, which works
// because the tests use whole seconds that a double holds without rounding.
struct Call {
    std::int64_t userID;
    bool isVip;
    std::int64_t vipType;
    std::string token;
    std::int64_t musicPackageType;
    double end, login;
    friend bool operator==(const Call&, const Call&) = default;
};

class RecordingObserver : public UserChangeObserver {
public:
    // Observers given the same list append their names to it, which shows the order between
    // observers. The list is not owned and must outlive them; with null, the calls alone are
    // recorded.
    explicit RecordingObserver(std::vector<std::string>* order = nullptr, std::string name = {})
        : order_(order), name_(std::move(name)) {}
    void userChange(std::int64_t userID, bool isVip, std::int64_t vipType, const std::string& token,
                    std::int64_t musicPackageType, double end, double login) override {
        calls.push_back({userID, isVip, vipType, token, musicPackageType, end, login});
        if (order_) order_->push_back(name_);
    }
    std::vector<Call> calls;

private:
    std::vector<std::string>* order_;
    std::string name_;
};

// The two times differ, the end being 1700000000.0 and the login 1690000000.0, and so do vipType 3
// and mType 2. Arguments swapped on the way to the file or to an observer therefore fail a test.
void signIn(UserManager& manager, std::int64_t id = 12345, bool vip = true) {
    manager.userChange(id, vip, 3, "wx", "phone", "secret-token", 2, 1700000000.0, 1690000000.0);
}

}  // namespace

TEST_F(UserManagerTest, SavesTheUserFileThatOpensslAndPythonRead) {
    UserManager manager(path);
    signIn(manager);

    const auto plain = test::opensslDesDecipher(path, test::kTestAppKey);
    ASSERT_TRUE(plain);
    // The script gives an empty text when its assertions hold. Python keeps the key order of the
    // file, so list(d) checks the order of writing. The type checks are needed because 3 == 3.0
    // and True == 1 in Python: equality alone would accept a number written in the wrong form.
    EXPECT_EQ(test::pythonJsonCheck(*plain, R"(
assert list(d) == ["userID", "token", "vip", "vipType", "loginType", "loginAccountType", "mType", "logigTime",
                   "musicPackageEndTimeInterval"], list(d)
assert d["userID"] == "12345" and d["token"] == "secret-token" and d["vip"] is True
assert d["vipType"] == 3 and type(d["vipType"]) is int and d["mType"] == 2 and type(d["mType"]) is int
assert d["loginType"] == "wx" and d["loginAccountType"] == "phone"
assert type(d["logigTime"]) is float and d["logigTime"] == 1690000000.0
assert type(d["musicPackageEndTimeInterval"]) is float and d["musicPackageEndTimeInterval"] == 1700000000.0
)"),
              "");
    EXPECT_NE(plain->find("\n  "), std::string::npos) << "pretty-printed";

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the success flag reaches the log, never the token.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"1"});
}

TEST_F(UserManagerTest, SignedOutIdIsSavedAsZeroAndNoMember) {
    UserManager manager(path);
    // Only the file is normalised. In memory the id stays -5 and the membership stays true, while
    // the saved id becomes "0" and vip false.
    signIn(manager, -5, true);
    EXPECT_TRUE(manager.vip());
    EXPECT_EQ(manager.userID(), -5);
    const auto plain = test::opensslDesDecipher(path, test::kTestAppKey);
    ASSERT_TRUE(plain);
    EXPECT_EQ(test::pythonJsonCheck(*plain, R"(assert d["userID"] == "0" and d["vip"] is False)"), "");
}

TEST_F(UserManagerTest, NextStartReadsTheSavedState) {
    {
        UserManager manager(path);
        // The id does not fit in 32 bits, so a narrowing on the way to the file or back would
        // change it. The fraction .75 tells cutting from rounding: rounding would give 1700000001,
        // and the test expects 1700000000.
        manager.userChange(987654321012, true, 4, "qq", "mail", "t0k", 7, 1700000000.75, 1690000000.5);
    }
    const UserManager next(path);
    EXPECT_EQ(next.userID(), 987654321012);
    EXPECT_TRUE(next.vip());
    EXPECT_EQ(next.vipType(), 4);
    EXPECT_EQ(next.loginType(), "qq");
    EXPECT_EQ(next.loginAccountType(), "mail");
    EXPECT_EQ(next.token(), "t0k");
    EXPECT_EQ(next.mType(), 7);
    // Times come back as whole seconds.
    EXPECT_EQ(next.musicPackageEndTimeInterval(), 1700000000.0);
    EXPECT_EQ(next.loginTime(), 1690000000.0);
}

TEST_F(UserManagerTest, MissingOrDamagedFilesGiveZeroValues) {
    // The result is dereferenced at once, so the enciphering itself has to succeed; the damage
    // lies in the text or the key that is passed in.
    const auto desOf = [](std::string_view text, std::string_view key) {
        return *DESEncrypt(test::bytesOf(text), key);
    };
    const std::vector<std::pair<std::string, std::optional<plat::Bytes>>> cases = {
        {"no file", std::nullopt},
        {"random bytes", test::randomBytes(64, 7)},
        {"another key", desOf(R"({"userID": "5", "token": "t"})", "anotherKey-0123456789abcdefghijk")},
        {"DES text that is no JSON", desOf("userID=5", test::kTestAppKey)},
        {"JSON array", desOf(R"(["userID", "5"])", test::kTestAppKey)},
        {"empty file", plat::Bytes{}},
        {"misspelt JSON literal", desOf("{\"userID\": 5,\n \"vip\": tru}", test::kTestAppKey)},
    };
    auto& appender = applog::LogAppender::shared();
    std::string lastLogged;
    for (const auto& [name, content] : cases) {
        std::filesystem::remove(path);
        // Copies from earlier rounds are cleared, so the copy found below can only come from this
        // one.
        for (const auto& copy : plat::unreadableCopiesOf(path)) std::filesystem::remove(copy);
        if (content) test::writeFileBytes(path, *content);
        const test::TempDir logs;
        // The log opens before the constructor, since that is where the user file is read and the
        // message written, and closes before the folder is read.
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        const UserManager manager(path);
        appender.close();
        const std::string logged = test::readLogFolder(logs.path());
        lastLogged = logged;
        if (content) {
            // The user's bytes are kept aside, byte for byte, before a save replaces them.
            EXPECT_EQ(test::keptUnreadableCopy(path), std::string(content->begin(), content->end())) << name;
            EXPECT_NE(logged.find(path.string() + " is unreadable ("), std::string::npos) << name << logged;
        } else {
            EXPECT_TRUE(plat::unreadableCopiesOf(path).empty());
            EXPECT_EQ(logged.find("unreadable"), std::string::npos) << logged;
        }
        EXPECT_EQ(manager.userID(), 0) << name;
        EXPECT_FALSE(manager.vip()) << name;
        EXPECT_EQ(manager.vipType() + manager.mType(), 0) << name;
        // The joined text is empty only if each of the three is.
        EXPECT_EQ(manager.token() + manager.loginType() + manager.loginAccountType(), "") << name;
        EXPECT_EQ(manager.loginTime() + manager.musicPackageEndTimeInterval(), 0.0) << name;
    }
    // The parser's place of the fault is in the log line.
    EXPECT_NE(lastLogged.find("at line 2, column"), std::string::npos) << lastLogged;
}

TEST_F(UserManagerTest, TransformReadsNumbersAndTextsLoosely) {
    UserManager manager(path);
    // Numbers and texts stand in for each other: "6" gives 6 and 9 gives "9". The time 12.9 is cut
    // to 12.0, and null gives zero.
    manager.transformDictionary(Value{
        {"userID", 42}, {"vip", "1"}, {"vipType", "6"}, {"token", 9}, {"logigTime", 12.9}, {"mType", Value::null()}});
    EXPECT_EQ(manager.userID(), 42);
    EXPECT_TRUE(manager.vip());
    EXPECT_EQ(manager.vipType(), 6);
    EXPECT_EQ(manager.token(), "9");
    EXPECT_EQ(manager.loginTime(), 12.0);
    EXPECT_EQ(manager.mType(), 0);
}

TEST_F(UserManagerTest, ObserversHearEveryChangeInOrderWhileTheyLive) {
    UserManager manager(path);
    std::vector<std::string> order;
    const auto first = std::make_shared<RecordingObserver>(&order, "first");
    auto gone = std::make_shared<RecordingObserver>(&order, "gone");
    const auto last = std::make_shared<RecordingObserver>(&order, "last");
    manager.addUserChangeObserver(first);
    manager.addUserChangeObserver(gone);
    manager.addUserChangeObserver(last);
    // This drops the last owning pointer. If the manager held its observers by ownership, "gone"
    // would still appear between the other two.
    gone.reset();

    signIn(manager);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(first->calls, (std::vector<Call>{{12345, true, 3, "secret-token", 2, 1700000000.0, 1690000000.0}}));
}

TEST_F(UserManagerTest, RemovingTakesOneHolderAndUnknownObserversChangeNothing) {
    UserManager manager(path);
    const auto twice = std::make_shared<RecordingObserver>();
    const auto stranger = std::make_shared<RecordingObserver>();
    manager.addUserChangeObserver(twice);
    manager.addUserChangeObserver(twice);
    // An observer that was not added is ignored; both registrations of the other one stay.
    manager.removeUserChangeObserver(stranger);
    signIn(manager);
    EXPECT_EQ(twice->calls.size(), 2u);

    // One of the two registrations goes, so the next sign-in adds one call: 2 + 1 = 3. After the
    // second removal the count stays at 3.
    manager.removeUserChangeObserver(twice);
    signIn(manager);
    EXPECT_EQ(twice->calls.size(), 3u);

    manager.removeUserChangeObserver(twice);
    signIn(manager, 0, false);
    EXPECT_EQ(twice->calls.size(), 3u);
    EXPECT_TRUE(stranger->calls.empty());
}

TEST_F(UserManagerTest, FailedSaveIsLoggedAndObserversStillHear) {
    const test::TempDir dir;
    // A regular file stands where the save needs a folder, so writing "file/User" fails whatever
    // the user's permissions are.
    test::writeFileBytes(dir / "file", test::bytesOf("x"));
    UserManager manager(dir / "file" / "User");
    const auto observer = std::make_shared<RecordingObserver>();
    manager.addUserChangeObserver(observer);
    signIn(manager);
    // The flag "0" is the only line: the failure is logged once, without the token.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"0"});
    EXPECT_EQ(observer->calls.size(), 1u);
    EXPECT_EQ(manager.token(), "secret-token");
}

TEST(ZQAuth, PrivilegeBitsSetTheFourFlags) {
    struct Case {
        std::int64_t privilege;
        bool downloadAsk, downloadForbidden, auditionAsk, auditionForbidden;
    };
    // Bit 1 forbids audition and bit 4 forbids download. The value 10 is 8 + 2 and sets both ask
    // flags, and 15 sets all four.
    for (const Case& c :
         {Case{0, false, false, false, false}, Case{1, false, false, false, true}, Case{4, false, true, false, false},
          Case{10, true, false, true, false}, Case{15, true, true, true, true}}) {
        ZQAuth auth;
        auth.setPrivilege(c.privilege);
        EXPECT_EQ(auth.privilege(), c.privilege);
        EXPECT_EQ(auth.downloadAsk(), c.downloadAsk) << c.privilege;
        EXPECT_EQ(auth.downloadForbidden(), c.downloadForbidden) << c.privilege;
        EXPECT_EQ(auth.auditionAsk(), c.auditionAsk) << c.privilege;
        EXPECT_EQ(auth.auditionForbidden(), c.auditionForbidden) << c.privilege;
    }
}

TEST(ZQAuth, InitialisersSetEveryField) {
    const ZQAuth empty;
    EXPECT_EQ(empty.module(), "");
    EXPECT_EQ(empty.albumID(), std::nullopt);
    EXPECT_FALSE(empty.isDownload() || empty.isEncrypt() || empty.downloadAsk() || empty.auditionForbidden());
    EXPECT_EQ(empty.privilege(), 0);

    const ZQAuth song("search", "album-9", true, 10);
    EXPECT_EQ(song.module(), "search");
    EXPECT_EQ(song.albumID(), "album-9");
    EXPECT_TRUE(song.isDownload());
    EXPECT_FALSE(song.isEncrypt());
    EXPECT_TRUE(song.downloadAsk() && song.auditionAsk());

    // The overload with the leading bool sets the encryption flag; the shorter constructor above
    // leaves it false. An album that is not given stays nullopt, unlike the module, which defaults
    // to an empty text.
    const ZQAuth encrypted(true, "cloud", std::nullopt, false, 1);
    EXPECT_TRUE(encrypted.isEncrypt());
    EXPECT_EQ(encrypted.albumID(), std::nullopt);
    EXPECT_TRUE(encrypted.auditionForbidden());
}
