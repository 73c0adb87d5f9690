#pragma once

#include "foundation/LogFolder.h"
#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/log/LogAppender.h"
#include "library/db/LibraryDatabase.h"
#include "library/db/LibraryRecordKinds.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace test {

/// A default database of the library's record kinds in a fresh file.
class LibraryDatabaseFixture : public testing::Test {
protected:
    void SetUp() override {
        registerLibraryRecordKinds();
        useDatabase(std::chrono::seconds(10));
    }

    void useDatabase(std::chrono::milliseconds busyTimeout) {
        db::DatabaseConfiguration configuration;
        configuration.file = file;
        configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
        configuration.migration = LibraryDatabase::migrate;
        configuration.busyTimeout = busyTimeout;
        db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
    }

    TempDir dir;
    const std::filesystem::path file = dir / "plimo2.realm";
};

/// The process's log appender, at debug level, writing into a temporary
/// folder for the object's life; `text` closes it and reads what was logged.
class CapturedLog {
public:
    CapturedLog() {
        applog::LogAppender::shared().setLevel(LogLevel::Debug);
        opened_ = applog::LogAppender::shared().open(dir_.path(), "plimo");
    }
    ~CapturedLog() { applog::LogAppender::shared().close(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    bool opened() const { return opened_; }
    std::string text() {
        applog::LogAppender::shared().close();
        return readLogFolder(dir_.path());
    }

private:
    TempDir dir_;
    bool opened_ = false;
};

}  // namespace test
