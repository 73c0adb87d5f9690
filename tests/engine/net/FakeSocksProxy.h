#pragma once

#include "support/ChildProcess.h"

#include <cstddef>
#include <string>
#include <vector>

namespace test {

// The scripted proxy of socks5_fake.py, serving one script per connection
// in turn.
class FakeSocksProxy {
public:
    explicit FakeSocksProxy(const std::vector<std::string>& scripts)
        : process_({"python3", NET_TEST_DIR "/socks5_fake.py", Join(scripts)}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output().substr(process_.output().find(' ') + 1));
    }

    int port() const { return port_; }
    /// Waits until connection `index` is over; false when it is not in time.
    bool Finished(std::size_t index) { return process_.readUntil(Prefix(index) + "done\n"); }
    /// The requests connection `index` read, in order, as hex.
    std::vector<std::string> Requests(std::size_t index) const { return Lines(index, "request "); }
    /// Whether the client closed connection `index` before the proxy did.
    bool ClientClosed(std::size_t index) const { return !Lines(index, "peer-closed").empty(); }

private:
    static std::string Join(const std::vector<std::string>& scripts) {
        std::string joined;
        for (const std::string& script : scripts) joined += (joined.empty() ? "[" : ", ") + script;
        return joined + "]";
    }
    static std::string Prefix(std::size_t index) { return "\n" + std::to_string(index) + " "; }

    std::vector<std::string> Lines(std::size_t index, const std::string& kind) const {
        std::vector<std::string> lines;
        const std::string& out = process_.output();
        const std::string head = Prefix(index) + kind;
        for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
            const std::size_t begin = at + head.size();
            lines.push_back(out.substr(begin, out.find('\n', begin) - begin));
        }
        return lines;
    }

    test::ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
