// The lyric lookup's handling of what the lyric services send: the input,
// split at its first NUL byte, is the search reply's body and then the body
// of every candidate's download (the whole input serves as both when it has
// no NUL). The lookup runs manual and automatic, against a temporary lyric
// folder, without network. It must answer exactly once, and no file may be
// written outside the folder.
#include "foundation/conveniences/JSONConversion.h"
#include "lyrics/lookup/LyricFileName.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "lyrics/lookup/LyricNetworkReachable.h"
#include "platform/files/AtomicFile.h"
#include "platform/runloop/RunLoop.h"
#include "service/config/NetworkConfig.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The folder holds the lyric folder and nothing else, at any time.
struct Folders {
    Folders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyric-fuzz-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        lyrics = root / "Lyric";
        std::filesystem::create_directories(lyrics);
    }
    std::filesystem::path root;
    std::filesystem::path lyrics;
};

const Folders& folders() {
    static const Folders made;
    return made;
}

void requireNothingOutside() {
    for (const auto& entry : std::filesystem::directory_iterator(folders().root)) {
        Require(entry.path() == folders().lyrics);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folders().lyrics)) {
        Require(entry.is_regular_file());
    }
}

void run(const std::string& downloadBody, const plat::Value& reply, bool isManual) {
    LyricRequestServices services;
    services.lyricFolder = folders().lyrics;
    services.downloadFile = [downloadBody](const std::string&, const std::filesystem::path& folder,
                                           const std::string& fileName, LyricRequestServices::FileHandler handler) {
        Require(folder == folders().lyrics && isPlainLyricFileName(fileName));
        Require(plat::writeFileAtomically(folder / fileName, downloadBody));
        handler(folder / fileName, std::nullopt);
    };
    auto answers = std::make_shared<std::atomic<int>>(0);
    std::make_shared<LyricGetterBLL>(services)->searchDidAnswer(reply, std::nullopt, "song", 200, "H", isManual,
                                                                [answers](const auto& records) {
                                                                    Require(!records.empty());
                                                                    ++*answers;
                                                                });
    Require(plat::RunLoop::main().runUntil([&] { return answers->load() > 0; }, std::chrono::seconds(30)));
    plat::RunLoop::main().runInMode(plat::RunLoopMode::Default, std::chrono::milliseconds(0), false);
    Require(answers->load() == 1);
    requireNothingOutside();
    std::filesystem::remove_all(folders().lyrics);
    std::filesystem::create_directories(folders().lyrics);
}

}  // namespace

// Stand-ins for what the harness leaves out: the network and the server
// configuration.
bool isLyricNetworkReachable() { return true; }
LyricGetterDAL::LyricGetterDAL(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}
void LyricGetterDAL::searchWithKeyword(const std::optional<std::string>&, std::int64_t,
                                       const std::optional<std::string>&, bool, const ProgressNoter&,
                                       SearchHandler handler) const {
    handler({}, plat::Error("not in the harness", -1));
}
NetworkConfig& NetworkConfig::shared() {
    static NetworkConfig instance;
    return instance;
}
std::optional<std::string> NetworkConfig::urlByKey(std::string_view) const {
    return std::string("http://lyric.invalid/download");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string search = input.substr(0, split);
    const std::string download = split == std::string::npos ? input : input.substr(split + 1);
    const plat::Value reply =
        dictionaryWithJSONData(std::span(reinterpret_cast<const std::uint8_t*>(search.data()), search.size()), nullptr);
    run(download, reply.isDictionary() ? reply : plat::Value(), true);
    run(download, reply.isDictionary() ? reply : plat::Value(), false);
    return 0;
}
