/*
 * Stacks row views from a data source and delegate, recycles them by identifier and tracks one
 * selected row. reloadData moves the old cells into the reuse pool, then asks the delegate for
 * each row's view; a delegate that calls makeView gets pooled cells back before new ones are
 * built. Row rectangles saved in that pass serve hit testing, and clicks go through rowAtPoint to
 * selectRow.
 */
#include "platform/controls/TableView.h"

#include "platform/controls/TableCellView.h"
#include "platform/graphics/GraphicsContext.h"

namespace plat {

void TableView::registerCell(const std::string& identifier, CellBuilder builder) {
    builders_[identifier] = std::move(builder);
}

std::shared_ptr<View> TableView::makeView(const std::string& identifier) {
    if (const auto it = reusable_.find(identifier); it != reusable_.end()) {
        auto view = it->second;
        // Taken out of the pool, so the same view cannot be handed to two rows.
        reusable_.erase(it);
        return view;
    }
    const auto builder = builders_.find(identifier);
    if (builder == builders_.end()) return nullptr;
    auto view = builder->second();
    if (!view) return nullptr;
    // The identifier is what lets reloadData pool this cell later; other kinds of view are not
    // reused.
    if (const auto cell = std::dynamic_pointer_cast<TableCellView>(view)) cell->setIdentifier(identifier);
    // Runs once for a newly built view; a reused one returned above.
    view->awakeFromNib();
    return view;
}

void TableView::reloadData() {
    for (auto& row : rows_) {
        if (!row.view) continue;
        row.view->removeFromSuperview();
        if (const auto cell = std::dynamic_pointer_cast<TableCellView>(row.view); cell && !cell->identifier().empty()) {
            reusable_.emplace(cell->identifier(), cell);
        }
    }
    // Pooling has to finish before rows are made, or makeView would find none of the old cells.
    rows_.clear();
    const auto source = dataSource();
    const auto delegate = this->delegate();
    const int count = source ? std::max(0, source->numberOfRows(*this)) : 0;
    const double width = bounds().width();
    double y = 0;
    for (int row = 0; row < count; ++row) {
        const double height = (delegate ? delegate->heightOfRow(*this, row) : std::nullopt).value_or(rowHeight_);
        // A row without a view still keeps its rectangle, so it takes up space and can be clicked.
        Row made{delegate ? delegate->viewForRow(*this, row) : nullptr, {0, y, width, height}};
        if (made.view) {
            made.view->setFrame(made.rect);
            addSubview(made.view);
        }
        rows_.push_back(std::move(made));
        // Heights 20, 30 and 20 put rows at 0, 20 and 50 and make the table 70 high.
        y += height;
    }
    setFrameSize({frame().width(), y});
    // Checked after the rows are rebuilt. Clearing a selection that no longer exists also notifies
    // the delegate.
    if (selectedRow_ >= count) selectRow(-1);
    setNeedsDisplay();
}

std::shared_ptr<View> TableView::viewAtRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].view;
}

int TableView::rowAtPoint(const Point& point) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].rect.contains(point)) return static_cast<int>(i);
    }
    return -1;
}

Rect TableView::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    return rows_[static_cast<std::size_t>(row)].rect;
}

void TableView::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    setNeedsDisplay();
}

void TableView::selectRow(int row) {
    // -1 clears the selection. Choosing the current row again returns here, so the delegate hears
    // only of real changes.
    if (row < -1 || row >= numberOfRows() || row == selectedRow_) return;
    selectedRow_ = row;
    setNeedsDisplay();
    if (const auto d = delegate()) d->selectionDidChange(*this);
}

void TableView::mouseDown(const Event& event) {
    const int row = rowAtPoint(convertPointFromView(event.locationInWindow, nullptr));
    if (row < 0) return;
    const auto d = delegate();
    // Only clicks ask permission; a direct selectRow call does not.
    if (d && !d->shouldSelectRow(*this, row)) return;
    selectRow(row);
}

void TableView::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    if (backgroundColor_.alpha <= 0) return;
    cairo_t* cr = context.cairo();
    const Rect b = bounds();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_set_source_rgba(cr, backgroundColor_.red, backgroundColor_.green, backgroundColor_.blue,
                          backgroundColor_.alpha);
    cairo_fill(cr);
}

}  // namespace plat
