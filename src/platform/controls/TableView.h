#pragma once

#include "platform/graphics/Color.h"
#include "platform/view/View.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace plat {

class TableView;

/// Tells a table how many rows it has.
class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfRows(TableView& table) = 0;
};

/// Gives a table its row views and decides on selection.
class TableDelegate {
public:
    virtual ~TableDelegate() = default;
    virtual std::shared_ptr<View> viewForRow(TableView& /*table*/, int /*row*/) { return nullptr; }
    /// The table's row height unless answered.
    virtual std::optional<double> heightOfRow(TableView& /*table*/, int /*row*/) { return std::nullopt; }
    virtual bool shouldSelectRow(TableView& /*table*/, int /*row*/) { return true; }
    virtual void selectionDidChange(TableView& /*table*/) {}
};

/// A one-column list of row views, stacked from the top (the table is
/// flipped) and as tall as its rows. Data source and delegate are held
/// weakly. Row views come from the delegate, which makes them by identifier
/// (`makeView`): a view that left the table on a reload is used again
/// before a new one is built. A press on a row the delegate lets be selected
/// selects it.
///
/// Thread contract: main thread only.
class TableView : public View {
public:
    using CellBuilder = std::function<std::shared_ptr<View>()>;
    static constexpr double kDefaultRowHeight = 17;

    using View::View;

    std::shared_ptr<TableDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableDataSource>& source) { dataSource_ = source; }
    std::shared_ptr<TableDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableDelegate>& delegate) { delegate_ = delegate; }

    /// Registers how views of `identifier` are built (the table's own
    /// interface file). Built views get the identifier, then `awakeFromNib`.
    void registerCell(const std::string& identifier, CellBuilder builder);
    /// A reused or new view of `identifier`; nullptr when none is registered.
    std::shared_ptr<View> makeView(const std::string& identifier);

    /// Asks for the rows again; the selection is kept when the row still exists.
    void reloadData();
    int numberOfRows() const { return static_cast<int>(rows_.size()); }
    /// The row's view as made at the last reload; nullptr when there is none.
    std::shared_ptr<View> viewAtRow(int row) const;
    /// The row at `point` (table coordinates); −1 when none.
    int rowAtPoint(const Point& point) const;
    Rect rectOfRow(int row) const;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    int selectedRow() const { return selectedRow_; }
    /// Selects without asking the delegate; −1 clears the selection.
    void selectRow(int row);

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Event& event) override;
    std::string className() const override { return "TableView"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    struct Row {
        std::shared_ptr<View> view;
        Rect rect;
    };

    std::weak_ptr<TableDataSource> dataSource_;
    std::weak_ptr<TableDelegate> delegate_;
    std::map<std::string, CellBuilder> builders_;
    std::multimap<std::string, std::shared_ptr<View>> reusable_;
    std::vector<Row> rows_;
    double rowHeight_ = kDefaultRowHeight;
    Color backgroundColor_ = Color::white();
    int selectedRow_ = -1;
};

}  // namespace plat
