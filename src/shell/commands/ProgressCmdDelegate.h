#pragma once

#include "platform/value/Value.h"
#include "platform/view/View.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

/// The page host a page command came from, as the handlers see it: its
/// name, its views and the page's geometry, and the way back to its page.
/// The web view controller implements it; the handlers know no more of it,
/// so tests and the fuzz target drive them with hosts of their own.
///
/// Thread contract: main thread only.
class ProgressCmdDelegate {
public:
    virtual ~ProgressCmdDelegate() = default;
    /// The host's registry name.
    virtual const std::string& hostName() const = 0;
    /// This host, for work that ends after the command returned; empty
    /// once the host is gone.
    virtual std::weak_ptr<ProgressCmdDelegate> weakHost() = 0;
    /// The view that hosts the page.
    virtual std::shared_ptr<plat::View> hostView() = 0;
    /// The page shows in the legacy web view, whose regions count from the top.
    virtual bool showsLegacyPage() const = 0;
    /// A point in page coordinates (from the top) in host-view coordinates.
    virtual plat::Point changePoint(const plat::Point& point) const = 0;
    /// "transparent", "transparent.<child>" or "content"; other names do nothing.
    virtual void setRectForView(std::string_view name, const plat::Rect& rect) = 0;
    virtual void clearAllViewRect() = 0;
    /// Entries {"type": "back" | "forward", "state": boolean}.
    virtual void viewState(const plat::Value& states) = 0;
    /// The native-to-page command numbers the page registered for (11/2);
    /// they replace any registered before.
    virtual void registerCommands(std::set<std::int64_t> commands) = 0;
    /// Sends a native-to-page command to this page through the chain's gate.
    virtual void sendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) = 0;
};
