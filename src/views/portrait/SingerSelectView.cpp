/*
 * Builds the singer popover's table in code and fills it from an array of records. The registered
 * interface wires the parts: the list is both data source and delegate of the table, which sits in
 * a scroll view. setSingers stores the records and reloads, after which the table asks the list
 * for its row count and cells. A cell is handed back before it has its record; an idle task
 * delivers that later, if the cell still stands at its row.
 */
#include "views/portrait/SingerSelectView.h"

#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ScrollView.h"
#include "platform/layer/Layer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"
#include "views/portrait/SingerSelectViewCell.h"

namespace {

constexpr double kListWidth = 200;
constexpr double kMargin = 4;

class SingerSelectInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        auto list = std::make_shared<SingerSelectView>(plat::Rect{0, 0, kListWidth, SingerSelectView::kHeight});
        // The list is 3 * 50 + 8 = 158 high, so with 4 left free at each end the scroll view is
        // 150 high and shows exactly three rows.
        auto scroll = std::make_shared<plat::ScrollView>(
            plat::Rect{0, kMargin, kListWidth, SingerSelectView::kHeight - 2 * kMargin});
        scroll->setHasVerticalScroller(true);
        scroll->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
        auto table = std::make_shared<plat::TableView>(plat::Rect{0, 0, kListWidth, 0});
        table->setAutoresizingMask(plat::kViewWidthSizable);
        table->registerCell(SingerSelectViewCell::kIdentifier, [] {
            return SingerSelectViewCell::create({0, 0, kListWidth, SingerSelectView::kRowHeight});
        });
        scroll->setDocumentView(table);
        list->addSubview(scroll);
        // The list holds the table weakly, so the table's lifetime rests on the view tree and not
        // on this link.
        list->setTableView(table);
        table->setDataSource(list);
        table->setDelegate(list);
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(list);
        // The list is made at top level too, so that it wakes as from a file.
        return {controller, list};
    }
};

}  // namespace

void SingerSelectView::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<SingerSelectInterface>(kInterfaceName);
}

void SingerSelectView::awakeFromNib() {
    View::awakeFromNib();
    setLayer(std::make_shared<plat::Layer>());
    setWantsLayer(true);
    if (const auto table = tableView()) table->setBackgroundColor(plat::Color::clear());
}

void SingerSelectView::setSingers(const plat::Array& singers) {
    singers_ = singers;
    // Two rows and both margins make 2 * 50 + 2 * 4 = 108. Any other count leaves the frame as it
    // is.
    if (singers_.size() == 2) {
        const plat::Rect list = frame();
        setFrame({list.origin, {list.width(), kTwoSingersHeight}});
    }
    if (const auto table = tableView()) table->reloadData();
}

int SingerSelectView::numberOfRows(plat::TableView& /*table*/) { return static_cast<int>(singers_.size()); }

std::shared_ptr<plat::View> SingerSelectView::viewForRow(plat::TableView& table, int row) {
    const auto cell =
        std::dynamic_pointer_cast<SingerSelectViewCell>(table.makeView(SingerSelectViewCell::kIdentifier));
    if (!cell) return cell;
    // Weak, because the closure is stored in a cell inside this list: a strong pointer would let
    // the two keep each other alive.
    const std::weak_ptr<SingerSelectView> weakSelf = std::static_pointer_cast<SingerSelectView>(shared_from_this());
    cell->closeList = [weakSelf] {
        const auto self = weakSelf.lock();
        if (self && self->closePopover) self->closePopover();
    };
    const std::weak_ptr<SingerSelectViewCell> weakCell = cell;
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf, weakCell, row] {
        const auto self = weakSelf.lock();
        const auto shown = weakCell.lock();
        const auto table = self ? self->tableView() : nullptr;
        // A cell that a reload gave to another row before now waits for
        // that row's task: it never shows the record it was made for.
        if (!shown || !table || table->viewAtRow(row) != shown) return;
        // The records may have been replaced since the table asked for this cell, so the row is
        // checked against the present array: row 2 is dropped once two singers remain.
        if (row < 0 || static_cast<std::size_t>(row) >= self->singers_.size()) return;
        shown->setSingerInfo(self->singers_[static_cast<std::size_t>(row)]);
    }));
    return cell;
}
