/*
 * Puts the installed font families in a table and stores the one picked. The registered builder
 * makes the controller, list, scroll view and table without room for rows; awakeFromNib then reads
 * the families, sizes the views to them, finds the stored family and only then loads the table.
 * Rows are drawn from families_ and indexOfSelected_, and shouldSelectRow updates the index before
 * it queues the store to the hub.
 */
#include "lyrics/settings/FontSelectingView.h"

#include "foundation/conveniences/ScrollSwitch.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/settings/FontCellView.h"
#include "lyrics/settings/FontFamilies.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ClipView.h"
#include "platform/controls/ScrollView.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"

#include <algorithm>

namespace {

constexpr double kListWidth = 150;

class FontSelectingInterface final : public plat::InterfaceBuilder {
public:
    explicit FontSelectingInterface(AppNotifyCenter& hub) : hub_(hub) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        // The height is that of the margins alone; awakeFromNib adds the rows once it knows how
        // many there are.
        const plat::Rect frame{0, 0, kListWidth, FontSelectingView::kMargins};
        auto list = std::make_shared<FontSelectingView>(hub_, frame);
        auto scroll = std::make_shared<plat::ScrollView>(plat::Rect{0, FontSelectingView::kMargins / 2, kListWidth, 0});
        scroll->setHasVerticalScroller(true);
        scroll->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
        auto table = std::make_shared<plat::TableView>(plat::Rect{0, 0, kListWidth, 0});
        table->setAutoresizingMask(plat::kViewWidthSizable);
        table->registerCell(FontCellView::kIdentifier, [] {
            return FontCellView::create({0, 0, kListWidth, FontSelectingView::kRowHeight});
        });
        scroll->setDocumentView(table);
        list->addSubview(scroll);
        list->setTableView(table);
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(list);
        // The list is made at top level too, so that it wakes as from a file.
        return {controller, list};
    }

private:
    AppNotifyCenter& hub_;
};

}  // namespace

// The factory keeps a reference to the hub, so the hub must outlive the registration and the lists
// made from it.
void FontSelectingView::registerInterface(AppNotifyCenter& hub) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kInterfaceName, [&hub] { return std::make_shared<FontSelectingInterface>(hub); });
}

// Climbs from the table to the nearest enclosing scroll view, passing over views in between; null
// when there is no table or no such ancestor.
std::shared_ptr<plat::ScrollView> FontSelectingView::scrollView() const {
    for (auto view = tableView() ? tableView()->superview() : nullptr; view; view = view->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<plat::ScrollView>(view)) return scroll;
    }
    return nullptr;
}

void FontSelectingView::awakeFromNib() {
    const auto table = tableView();
    const auto scroll = scrollView();
    if (!table || !scroll) return;
    // Every family fits, so the wheel and the scroller have nothing to do.
    setDisableScroll(*scroll, true);
    scroll->setHasVerticalScroller(false);
    setWantsLayer(true);
    table->setBackgroundColor(plat::Color::clear());

    families_ = installedOfferedFontFamilies();
    const plat::Rect old = frame();
    // Five families, for example, make the list 5 * 26 + 30 = 160 high and the scroll view 130,
    // placed at y 15, so half of the margin lies at each end.
    setFrame({old.origin, {old.width(), double(families_.size()) * kRowHeight + kMargins}});
    scroll->setFrame({0, kMargins / 2, old.width(), double(families_.size()) * kRowHeight});
    scroll->tile();

    const auto stored = std::find(families_.begin(), families_.end(), LyricSettingView::fontFamilyOfSelected(hub_));
    // Must be set before reloadData, since viewForRow marks cells from it; a stored family that is
    // not in the list gives -1, and no row is marked.
    indexOfSelected_ = stored == families_.end() ? -1 : int(stored - families_.begin());
    table->setDataSource(std::static_pointer_cast<FontSelectingView>(shared_from_this()));
    table->setDelegate(std::static_pointer_cast<FontSelectingView>(shared_from_this()));
    table->reloadData();
}

int FontSelectingView::numberOfRows(plat::TableView& /*table*/) { return int(families_.size()); }

std::shared_ptr<plat::View> FontSelectingView::viewForRow(plat::TableView& table, int row) {
    const auto cell = std::dynamic_pointer_cast<FontCellView>(table.makeView(FontCellView::kIdentifier));
    if (!cell || row < 0 || row >= int(families_.size())) return cell;
    cell->setFontName(displayNameOfFamily(families_[std::size_t(row)]));
    cell->setSelected(row == indexOfSelected_);
    return cell;
}

bool FontSelectingView::shouldSelectRow(plat::TableView& table, int row) {
    if (row < 0 || row >= int(families_.size())) return false;
    // Only cells that exist now are re-marked; one made later takes its mark from indexOfSelected_
    // in viewForRow.
    for (int each = 0; each < table.numberOfRows(); ++each) {
        if (const auto cell = std::dynamic_pointer_cast<FontCellView>(table.viewAtRow(each)))
            cell->setSelected(each == row);
    }
    indexOfSelected_ = row;
    // The hub is the main thread's alone.
    ZQDispatch::main(ZQBlockObj::blockObj([&hub = hub_, family = families_[std::size_t(row)]] {
        hub.updateValue(plat::Value(plat::Dictionary{{"fontFamily", family}}), "Lyric", HubValueKind::Settings, true,
                        false);
    }));
    return true;
}
