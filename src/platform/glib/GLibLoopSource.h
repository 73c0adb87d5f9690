#pragma once

#include "platform/runloop/PollSource.h"

#include <glib.h>

#include <vector>

namespace plat {

/// GLib's default main context, driven by the main run loop: while it lives,
/// the main thread owns the context and every pass of the main loop, in
/// either mode, polls GLib's descriptors and dispatches what is due. So GTK
/// and WebKit run on the one loop, without `gtk_main` or a thread.
/// Several owners may each hold one (the desktop back-end, and the media-key
/// bus adapter, which also runs headless): only the oldest live one polls,
/// so the context is never polled twice in one pass.
///
/// Thread contract: made, used and destroyed on the main thread.
class GLibLoopSource : public PollSource {
public:
    GLibLoopSource();
    ~GLibLoopSource() override;
    GLibLoopSource(const GLibLoopSource&) = delete;
    GLibLoopSource& operator=(const GLibLoopSource&) = delete;

    std::optional<std::chrono::nanoseconds> prepare(std::vector<pollfd>& fds) override;
    bool check(std::span<const pollfd> fds) override;
    void dispatch() override;

private:
    static std::vector<GLibLoopSource*>& live();

    GMainContext* const context_;
    gint maxPriority_ = 0;
    std::vector<GPollFD> fds_;
    gint fdCount_ = 0;
};

}  // namespace plat
