/*
 * Carries crash notes over a restart: `record` appends a line through a descriptor that is already
 * open, and `take` parses the lines later and empties the file. `open` has to succeed first,
 * because `record` does nothing without a valid descriptor. `record` and `readLine` share the line
 * format, so a change to one needs the same change in the other.
 */
#include "foundation/CrashMarker.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/log/FixedText.h"
#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>

namespace {

// clock_gettime is async-signal-safe, unlike the C++ clocks' wrappers.
std::int64_t realTimeInMilliseconds() noexcept {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    // 12 s and 345,678,901 ns give 12,345 ms.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A line before the time stamps were written has no tab: its time is 0.
void readLine(std::string_view line, CrashMarker::Crashes& crashes) {
    const auto tab = line.find('\t');
    std::int64_t time = 0;
    if (tab != std::string_view::npos) {
        const auto [end, error] = std::from_chars(line.data(), line.data() + tab, time);
        // The digits must reach right up to the tab: "12x" stops at the x, so the time falls back
        // to 0, but the crash still counts.
        if (error != std::errc() || end != line.data() + tab) time = 0;
        line.remove_prefix(tab + 1);
    }
    ++crashes.count;
    crashes.lastReason = line;
    crashes.lastTime = time;
}

}  // namespace

CrashMarker& CrashMarker::shared() {
    static CrashMarker marker;
    return marker;
}

std::filesystem::path CrashMarker::markerFile() { return DirectoryManager::othersDirectory() / "crash.marker"; }

bool CrashMarker::open(const std::filesystem::path& file) {
    // O_APPEND puts each write at the current end of the file. Without it, a write after `take`
    // has emptied the file would use the old offset and leave a gap of zero bytes before the line.
    fd_ = plat::FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    return fd_.valid();
}

void CrashMarker::record(std::string_view reason) noexcept {
    if (!fd_.valid()) return;
    // The longest line is 20 characters of time, a tab, 200 of reason and a newline, 222 in all,
    // which stays below 256.
    applog::FixedText<256> line;
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, realTimeInMilliseconds());
    line.append(std::string_view(digits, error == std::errc() ? static_cast<std::size_t>(end - digits) : 0));
    line.append("\t");
    // One line per crash, whatever the reason text holds.
    for (const char c : reason.substr(0, 200)) {
        line.append(c == '\n' || c == '\t' ? std::string_view(" ") : std::string_view(&c, 1));
    }
    line.append("\n");
    plat::writeAll(fd_.get(), line.view());
}

CrashMarker::Crashes CrashMarker::take(const std::filesystem::path& file) {
    Crashes crashes;
    const auto content = plat::readWholeFile(file);
    if (!content) return crashes;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a line cut off by a second crash
        readLine(rest.substr(0, end), crashes);
        rest.remove_prefix(end + 1);
    }
    ::truncate(file.c_str(), 0);
    return crashes;
}
