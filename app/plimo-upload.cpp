// Developer tool: uploads files to the cloud through the program's own
// uploader, against the configured upload addresses, with the database and
// resume records under PLIMO_HOME. Prints every "ZQUploadInfo" record the
// page would hear as one JSON line. Exits 0 when every file succeeded, else
// 1 with each failure's message.
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/bookmark/Bookmark.h"
#include "library/cloud/MusicCloudUploader.h"
#include "library/db/LibraryDatabase.h"
#include "platform/value/Json.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Options {
    std::vector<std::string> files;
    std::string user;
    std::string token;
    plat::Dictionary config;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (argument == "--token" && hasValue) {
            options.token = argv[++i];
        } else if (argument == "--config" && hasValue) {
            const std::string setting = argv[++i];
            const auto equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) return std::nullopt;
            options.config.set(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            options.files.push_back(fs::absolute(argument).string());
        }
    }
    if (options.files.empty() || options.user.empty() || options.token.empty()) return std::nullopt;
    return options;
}

void openDatabase() {
    db::DatabaseConfiguration configuration;
    configuration.file =
        DirectoryManager::localDBDirectory() / (ApplicationInfo::appVersion() < 224 ? "plimo.realm" : "plimo2.realm");
    configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
    configuration.migration = LibraryDatabase::migrate;
    db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
    LibraryDatabase::open();
}

// What each file came to, from the records the page would hear.
class Outcomes {
public:
    void record(const plat::Value& record) {
        std::lock_guard lock(mutex_);
        std::printf("%s\n", plat::json::serialize(record).c_str());
        std::fflush(stdout);
        const std::string path = record["path"].toString();
        switch (record["status"].toInt(-1)) {
            case 2: ended_[path] = std::nullopt; break;
            case 0: ended_[path] = record["error_msg"].toString(); break;
            default: return;
        }
        changed_.notify_all();
    }

    /// Waits until every file has an outcome, or until the uploader holds no
    /// task and every record it queued has been published: a failure
    /// without an error object sends none.
    std::map<std::string, std::optional<std::string>> wait(const std::vector<std::string>& files,
                                                           const MusicCloudUploader& uploader,
                                                           const MusicCloudUploaderNotifier& notifier) {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return ended_.size() >= files.size(); });
                if (ended_.size() >= files.size()) return ended_;
            }
            if (uploader.taskCount() == 0) {
                // A task queues its last record before it leaves the table.
                notifier.sync();
                std::lock_guard lock(mutex_);
                return ended_;
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::optional<std::string>> ended_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: plimo-upload FILE... --user ID --token TOKEN [--config KEY=URL]...\n");
        return 2;
    }
    openDatabase();
    plat::Dictionary config = ZQConfigEntity::shared().getDownloadConfig();
    for (const auto& [key, value] : options->config) config.set(key, value);
    ZQConfigEntity::shared().setDownloadConfig(config);

    Outcomes outcomes;
    const auto notifier = std::make_shared<MusicCloudUploaderNotifier>(
        [&outcomes](const plat::Value& record) { outcomes.record(record); });
    const auto uploader = std::make_shared<MusicCloudUploader>(notifier);
    for (const auto& file : options->files) uploader->resumeUploadMusicFilePath(file, options->user, options->token);

    const auto ended = outcomes.wait(options->files, *uploader, *notifier);
    // Let the last records and bookmarks land before the program's objects go.
    while (uploader->taskCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    notifier->sync();
    Bookmark::shared()->saveBookmarksIfNeed();
    int result = 0;
    for (const auto& file : options->files) {
        const auto outcome = ended.find(file);
        if (outcome != ended.end() && !outcome->second) continue;
        std::fprintf(stderr, "plimo-upload: %s: %s\n", file.c_str(),
                     outcome == ended.end() ? "upload failed" : outcome->second->c_str());
        result = 1;
    }
    return result;
}
