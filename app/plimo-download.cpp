// Developer tool: downloads one URL through the download engine over a real
// network object, printing every state and status record. Exits 0 when the
// file is complete, or with 1 and the failure's code, name and detail.
// With --slices the file is downloaded as the slices a JSON file lists into
// the folder DATA_PATH (URL is then "-"), one slice after another.
#include "engine/download/core/SliceListJson.h"
#include "engine/download/engine/DownEngine.h"
#include "engine/net/network/App.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/manager/CFtpManager.h"
#include "foundation/DownloadStatusName.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

/// Who the tool is to the network: a fixed identity, no login.
class ToolApp final : public plimo::App {
public:
    std::uint16_t GetAppId() const override { return 3001; }
    std::uint16_t GetAppVersion() const override { return 1; }
    std::uint16_t GetAppChannelId() const override { return 0; }
    std::string GetMachineId() const override { return "plimo-download"; }
    std::pair<std::int64_t, std::int64_t> GetAppPair() const override { return {0, 0}; }
    std::int64_t GetPeerId() const override { return 0; }
    communicate::TInAddr GetPublicAddr() const override { return {}; }
    std::int32_t GetPublicPort() const override { return 0; }
    std::vector<std::uint8_t> GetAppList() const override { return {}; }
    std::int64_t GetAppCounterBase() const override { return 0; }
    std::uint8_t GetAppByteValue() const override { return 0; }
    std::uint16_t GetAppShortValue() const override { return 0; }
    std::string GetAppText() const override { return {}; }
};

// Prints what the engine reports and keeps the first final state of the file under `key_`, which
// main collects through WaitForEnd.
class PrintingCallback final : public engine::DownEngineCallback {
public:
    explicit PrintingCallback(std::string key) : key_(std::move(key)) {}

    void OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) override {
        std::printf("state %s %u error=%u size=%lld mode=%d detail=%s\n", key.c_str(),
                    static_cast<unsigned>(state.state), state.errorCode, static_cast<long long>(state.fileSize),
                    state.downMode, state.detail.c_str());
        // When stdout is a pipe or a file, stdio holds output back in a buffer; flushing shows
        // each record as it happens.
        std::fflush(stdout);
        // A slice's end is not the file's.
        using engine::DownTaskState;
        if (key == key_ && (state.state == DownTaskState::kFailed || state.state == DownTaskState::kFinished)) {
            const std::lock_guard lock(mutex_);
            // The first end wins: a later failed or finished report for the same key leaves the
            // stored state, and so the exit code, as it was.
            if (!end_) end_ = state;
            ended_.notify_all();
        }
    }
    void OnDownStatus(const std::string& key, const engine::DownStatusInfo& status) override {
        std::printf("status %s state=%d size=%lld continuous=%lld downloaded=%lld speed=%lld\n", key.c_str(),
                    static_cast<int>(status.state), static_cast<long long>(status.fileSize),
                    static_cast<long long>(status.continuousSize), static_cast<long long>(status.downloadedSize),
                    static_cast<long long>(status.currentSpeed));
        std::fflush(stdout);
    }

    // Blocks without a time limit until OnDownStateChanged has stored an end. Because the
    // predicate looks at `end_` and not at the notification, an end reported before this call
    // returns at once, and a spurious wakeup goes back to waiting. The result is a copy made while
    // the lock is held.
    engine::DownStateInfo WaitForEnd() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return end_.has_value(); });
        return *end_;
    }

private:
    // Constant after construction, so OnDownStateChanged can compare against it before taking the
    // mutex.
    const std::string key_;
    std::mutex mutex_;
    std::condition_variable ended_;
    // Guarded by `mutex_`; empty until the file has failed or finished, then never changed again.
    std::optional<engine::DownStateInfo> end_;
};

// Returns the exit code as well, so that callers can write `return Usage()`; 2 keeps a bad command
// line apart from 1, a failed run.
int Usage() {
    std::fprintf(stderr,
                 "usage: plimo-download URL DATA_PATH [--size N] [--md5 HASH] [--target PATH] [--slices FILE]\n");
    return 2;
}

/// Makes `info` sliced with the list in `path`; false with a line on stderr.
bool LoadSlices(const std::string& path, engine::DownFileInfo& info) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The message for a file that did not open, where the parser is not called. An empty file does
    // open: `in` stays good and the parser gets an empty string.
    std::string error = "cannot read the file";
    const auto slices = in ? engine::ParseSliceListJson(text.str(), error) : std::nullopt;
    if (!slices) {
        std::fprintf(stderr, "plimo-download: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    info.sliced = true;
    info.slices = *slices;
    // The total is rebuilt from zero, so a second --slices replaces the first one's size just as
    // it replaces its list. Slices of 400, 400 and 200 bytes give 1000. The failure path above
    // returns before `info` is touched.
    info.hugeSize = 0;
    for (const engine::SliceInfo& slice : info.slices) info.hugeSize += slice.length;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    engine::DownFileInfo info;
    info.key = "plimo-download";
    // With "-" the list of URLs stays empty; the slices then have to come from --slices.
    if (std::string(argv[1]) != "-") info.urls = {argv[1]};
    info.dataPath = argv[2];
    info.kind = 1;
    engine::DownOption option;
    // Options are read as pairs of flag and value, starting behind the two fixed arguments. With
    // argc 6, the pair at 3 and 4 is read, then the flag at 5 finds no value and ends in the usage
    // text.
    for (int i = 3; i < argc; i += 2) {
        const std::string flag = argv[i];
        // Has to come before the value is read: argv[argc] is a null pointer, from which no
        // std::string may be built.
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[i + 1];
        if (flag == "--size") {
            char* end = nullptr;
            info.fileSize = std::strtoll(value.c_str(), &end, 10);
            // strtoll stops at the first character that is no digit, so "12k" leaves `end` on the
            // "k" and is refused, as is "-5" for its sign.
            if (*end != '\0' || info.fileSize < 0) return Usage();
        } else if (flag == "--md5") {
            info.fileHash = value;
        } else if (flag == "--target") {
            option.targetPath = value;
        } else if (flag == "--slices") {
            if (!LoadSlices(value, info)) return 2;
            // No reader asks for slices here: the provider flag makes each
            // finished slice start the next.
            option.providerFlag = true;
        } else {
            return Usage();
        }
    }

    // The network is given this object's address, so it is declared first and destroyed last.
    ToolApp app;
    communicate::Network network{&app};
    network.SetUserAgent("A");
    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    network.Start();
    network.SetNetTypeName("wifi");
    // Polls every 10 ms and gives up after 500 sleeps, about five seconds.
    for (int waited = 0; !network.IsStarted(); ++waited) {
        if (waited == 500) {
            std::fprintf(stderr, "plimo-download: the network did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    plimo_p2p::CFtpManager manager;
    manager.SetNetwork(&network);

    // Built with the same key as the download, since a different one would never match and
    // WaitForEnd would not return. It stands outside the block below so that it outlives the
    // engine that calls it.
    PrintingCallback callback(info.key);
    int result = 0;
    {
        // The block destroys the engine before the network is stopped, while the manager and the
        // callback still exist.
        engine::DownEngine downEngine(callback);
        downEngine.Init(network, manager);
        downEngine.SetNetworkState(1, "");
        downEngine.StartDownload(info, option);
        downEngine.UpdateFileInfo(info, true);
        const engine::DownStateInfo end = callback.WaitForEnd();
        if (end.state != engine::DownTaskState::kFinished) {
            // A code that has no name is printed with an empty one; the number beside it still
            // tells which it was.
            const std::string name(download_status_name(static_cast<int>(end.errorCode)).value_or(""));
            std::fprintf(stderr, "plimo-download: failed with %u %s: %s\n", end.errorCode, name.c_str(),
                         end.detail.c_str());
            // Recorded instead of returned, so that a failed download also passes through the
            // network's stop below.
            result = 1;
        }
    }
    network.Stop(true);
    return result;
}
