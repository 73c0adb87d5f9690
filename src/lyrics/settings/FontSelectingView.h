#pragma once

#include "platform/controls/TableView.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {
class ScrollView;
}
class AppNotifyCenter;

/// The list of installed lyric font families, shown beside the settings
/// panel; choosing a row stores its family.
///
/// Thread contract: main thread only.
class FontSelectingView : public plat::View, public plat::TableDataSource, public plat::TableDelegate {
public:
    static constexpr const char* kInterfaceName = "FontSelectingView";
    static constexpr double kRowHeight = 26;
    /// Room above and below the rows.
    static constexpr double kMargins = 30;

    /// The list of the families, storing the one chosen in `hub`.
    FontSelectingView(AppNotifyCenter& hub, const plat::Rect& frame) : View(frame), hub_(hub) {}

    /// Registers the interface "FontSelectingView": a controller whose view
    /// is the list, with its scroll view and table.
    static void registerInterface(AppNotifyCenter& hub);

    std::shared_ptr<plat::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<plat::TableView>& table) { tableView_ = table; }
    const std::vector<std::string>& families() const { return families_; }
    /// −1 when the stored family is not listed.
    int indexOfSelected() const { return indexOfSelected_; }

    /// The set-up once loaded: the installed families, the height they need,
    /// the stored one marked.
    void awakeFromNib() override;

    int numberOfRows(plat::TableView& table) override;
    std::shared_ptr<plat::View> viewForRow(plat::TableView& table, int row) override;
    std::optional<double> heightOfRow(plat::TableView& /*table*/, int /*row*/) override { return kRowHeight; }
    /// Marks the row in the cells that exist and stores its family.
    bool shouldSelectRow(plat::TableView& table, int row) override;

    std::string className() const override { return "FontSelectingView"; }

private:
    std::shared_ptr<plat::ScrollView> scrollView() const;

    AppNotifyCenter& hub_;
    std::weak_ptr<plat::TableView> tableView_;
    std::vector<std::string> families_;
    int indexOfSelected_ = -1;
};
