#include "foundation/CrashMarker.h"

#include "foundation/log/FixedText.h"
#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

CrashMarker& CrashMarker::shared() {
    static CrashMarker marker;
    return marker;
}

bool CrashMarker::open(const std::filesystem::path& file) {
    fd_ = plat::FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    return fd_.valid();
}

void CrashMarker::record(std::string_view reason) noexcept {
    if (!fd_.valid()) return;
    applog::FixedText<256> line;
    // One line per crash, whatever the reason text holds.
    for (const char c : reason.substr(0, 200)) line.append(c == '\n' ? std::string_view(" ") : std::string_view(&c, 1));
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
        const std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) break;  // a line cut off by a second crash
        ++crashes.count;
        crashes.lastReason = line;
        rest.remove_prefix(end + 1);
    }
    ::truncate(file.c_str(), 0);
    return crashes;
}
