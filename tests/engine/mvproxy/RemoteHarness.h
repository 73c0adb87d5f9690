#pragma once

// The proxy with a test video: an upstream server on 127.0.0.1, the test
// page's address, and what the remote source shows of itself.
#include "ProxyHarness.h"

#include "engine/download/stream/InfoFile.h"

#include "support/Wait.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mvtest {

class RemoteProxyTest : public ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        network_->SetOnline(1);
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(dir_ / "upstream");
    }

    /// `size` pattern bytes served as `name`.
    Bytes Serve(const std::string& name, std::int64_t size) {
        Bytes bytes = Pattern(size);
        std::ofstream(root_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    /// The address "/testmv" answers, without its line end.
    std::string TestPage() {
        const CurlReply page = Curl(Base() + "/testmv");
        EXPECT_EQ(page.status, 200);
        std::string text(page.body.begin(), page.body.end());
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        if (text.ends_with("\r\n")) text.resize(text.size() - 2);
        return text;
    }
    std::string Status() {
        const CurlReply status = Curl(Base() + "/status");
        return std::string(status.body.begin(), status.body.end());
    }
    /// The contiguous bytes "/status" shows for the only source.
    std::int64_t Contiguous() {
        const std::string text = Status();
        const std::size_t at = text.find("size:");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + 5));
    }
    struct Info {
        bool read = false;
        std::vector<engine::ByteRange> ranges;
        std::int64_t size = -1;
    };
    static Info ReadInfo(const std::filesystem::path& cacheFile) {
        Info info;
        info.read = engine::InfoFile(cacheFile.string(), ".info").Read(info.ranges, info.size);
        return info;
    }
    const std::filesystem::path root_ = dir_ / "www";
    const std::filesystem::path cache_ = dir_ / "cache";
};

inline std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace mvtest
