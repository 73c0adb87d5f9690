/*
 * Runs a small Python listener as another user through setpriv and follows it by the lines it
 * prints. The constructor only starts the process; listening() and then receivedBytes() wait for
 * its first and last line.
 */
#include "support/ForeignListener.h"

#include "support/Wait.h"

#include <string>
#include <vector>

namespace test {
namespace {

constexpr const char* kNobody = "65534";

// The flock is taken before the bind, so once "listening" is out the lock is held as well. An
// empty second argument skips the lock.
constexpr const char* kListener = R"(
import fcntl, socket, sys
if sys.argv[2]:
    lock = open(sys.argv[2], "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
listener = socket.socket(socket.AF_UNIX)
listener.bind(sys.argv[1])
listener.listen(1)
print("listening", flush=True)
peer, _ = listener.accept()
got = peer.recv(65536)
if got:
    peer.sendall(b"\0")
while True:
    more = peer.recv(65536)
    if not more:
        break
    got += more
print("received %d bytes" % len(got), flush=True)
)";

}  // namespace

ForeignListener::ForeignListener(const std::filesystem::path& file, const std::filesystem::path& lock)
    : process_({"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody, "--clear-groups",
                "/usr/bin/python3", "-c", kListener, file.string(), lock.string()}) {}

bool ForeignListener::listening() {
    return process_.started() && process_.readUntil("listening\n", scaled(std::chrono::seconds(30)));
}

// The trailing " bytes\n" is waited for, so the number is complete when it is parsed.
std::optional<std::size_t> ForeignListener::receivedBytes() {
    const std::string prefix = "received ";
    if (!process_.readUntil(" bytes\n", scaled(std::chrono::seconds(30)))) return std::nullopt;
    const auto at = process_.output().find(prefix);
    if (at == std::string::npos) return std::nullopt;
    // stoul stops at the space: "received 12 bytes" gives 12.
    return std::stoul(process_.output().substr(at + prefix.size()));
}

}  // namespace test
