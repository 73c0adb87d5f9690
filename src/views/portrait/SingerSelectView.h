#pragma once

#include "platform/controls/TableView.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <string>

/// The list of the playing song's singers that the now-playing page shows
/// in a popover from its singer line, made from the interface
/// "SingerSelectView". Each row gets its record once the main loop is next
/// idle.
///
/// Thread contract: main thread only.
class SingerSelectView : public plat::View, public plat::TableDataSource, public plat::TableDelegate {
public:
    static constexpr const char* kInterfaceName = "SingerSelectView";
    static constexpr double kRowHeight = 50;
    /// The list's height as the interface makes it: three rows with their margins.
    static constexpr double kHeight = 3 * kRowHeight + 8;
    /// The height that a list of exactly two singers takes.
    static constexpr double kTwoSingersHeight = 108;

    using View::View;

    /// Registers the interface "SingerSelectView": a controller whose view
    /// is the list, with its scroll view and table.
    static void registerInterface();

    /// What closes the popover the list shows in, when a row is chosen.
    std::function<void()> closePopover;

    std::shared_ptr<plat::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<plat::TableView>& table) { tableView_ = table; }
    const plat::Array& singers() const { return singers_; }
    /// Keeps the records; two singers make the list 108 high; the table reloads.
    void setSingers(const plat::Array& singers);

    /// A layer of its own, and the table's background clear.
    void awakeFromNib() override;

    int numberOfRows(plat::TableView& table) override;
    std::shared_ptr<plat::View> viewForRow(plat::TableView& table, int row) override;
    std::optional<double> heightOfRow(plat::TableView& /*table*/, int /*row*/) override { return kRowHeight; }

    std::string className() const override { return "SingerSelectView"; }

private:
    std::weak_ptr<plat::TableView> tableView_;
    plat::Array singers_;
};
