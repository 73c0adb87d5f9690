/*
 * Runs a table inside a scroll view in a key window and checks its row geometry, cell reuse and
 * selection. RowSource is both data source and delegate: a test changes its fields, and calls
 * reloadData when the rows or cells have to follow. Presses are injected in window coordinates,
 * which run up from the bottom, while the table's rows run down from its top.
 */
#include "WindowFixture.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TableCellView.h"
#include "platform/controls/TableView.h"

namespace {

using plat::Rect;
using plat::TableView;

class CountingCell : public plat::TableCellView {
public:
    using TableCellView::TableCellView;
    int awakenings = 0;
    void awakeFromNib() override { ++awakenings; }
};

/// A cell that keeps presses to itself, so the table never sees them.
class PressEatingCell : public plat::TableCellView {
public:
    using TableCellView::TableCellView;
    void mouseDown(const plat::Event&) override {}
};

class RowSource : public plat::TableDataSource, public plat::TableDelegate {
public:
    int rows = 3;
    std::string identifier = "cell";
    std::vector<int> refused;
    int selectionChanges = 0;
    int numberOfRows(TableView&) override { return rows; }
    // The identifier picks the registered factory when no cell can be reused; one that was never
    // registered gives the row no view.
    std::shared_ptr<plat::View> viewForRow(TableView& table, int) override { return table.makeView(identifier); }
    // Row 1 is 40 tall and the others fall back to the table's row height of 20, so three rows end
    // at 20, 60 and 80.
    std::optional<double> heightOfRow(TableView&, int row) override {
        return row == 1 ? std::optional<double>(40) : std::nullopt;
    }
    bool shouldSelectRow(TableView&, int row) override {
        return std::find(refused.begin(), refused.end(), row) == refused.end();
    }
    void selectionDidChange(TableView&) override { ++selectionChanges; }
};

class Tables : public test::WindowTest {
protected:
    void SetUp() override {
        // The base class resigns the application's active state, so it has to run before
        // becomeActive below.
        WindowTest::SetUp();
        window = shown({0, 0, 200, 300});
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        window->contentView()->addSubview(scrollView);
        scrollView->setDocumentView(table);
        table->setDataSource(source);
        table->setDelegate(source);
        table->setRowHeight(20);
        table->registerCell("cell", [] { return std::make_shared<CountingCell>(); });
        table->registerCell("eater", [] { return std::make_shared<PressEatingCell>(); });
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::ScrollView> scrollView = std::make_shared<plat::ScrollView>(Rect{0, 0, 200, 300});
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 200, 0});
    std::shared_ptr<RowSource> source = std::make_shared<RowSource>();
};

TEST_F(Tables, RowsStackFromTheTopAndCellsAreReusedByIdentifier) {
    table->reloadData();
    ASSERT_EQ(table->numberOfRows(), 3);
    EXPECT_EQ(table->frame(), (Rect{0, 0, 200, 80}));
    EXPECT_EQ(table->rectOfRow(1), (Rect{0, 20, 200, 40}));
    EXPECT_EQ(table->viewAtRow(2)->frame(), (Rect{0, 60, 200, 20}));
    // 59 is still inside row 1, which spans 20 to 60; 80 is just past the last row and so belongs
    // to none.
    EXPECT_EQ(table->rowAtPoint({5, 59}), 1);
    EXPECT_EQ(table->rowAtPoint({5, 80}), -1);
    EXPECT_EQ(std::dynamic_pointer_cast<plat::TableCellView>(table->viewAtRow(0))->identifier(), "cell");
    // The table's first row shows at the top of the scroll view.
    EXPECT_EQ(table->convertPointToView({0, 0}, scrollView.get()), (plat::Point{0, 300}));

    // These pointers serve for comparing addresses and are not dereferenced, since the reload may
    // drop a cell.
    std::vector<plat::View*> before;
    for (int row = 0; row < 3; ++row) before.push_back(table->viewAtRow(row).get());
    source->rows = 2;
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 2);
    EXPECT_EQ(table->subviews().size(), 2u);
    for (int row = 0; row < 2; ++row) {
        const auto cell = std::dynamic_pointer_cast<CountingCell>(table->viewAtRow(row));
        EXPECT_NE(std::find(before.begin(), before.end(), cell.get()), before.end()) << "row " << row << " is new";
        // A reused cell does not awake again: the count stays at 1 after two loads.
        EXPECT_EQ(cell->awakenings, 1);
    }

    source->identifier = "unknown";
    table->reloadData();
    EXPECT_EQ(table->viewAtRow(0), nullptr);
    EXPECT_EQ(table->numberOfRows(), 2);
}

TEST_F(Tables, APressSelectsTheRowTheDelegateAllows) {
    table->reloadData();
    // Row 1 spans table y 20…60, which is window y 240…280.
    plat::EventInjector::mouseDown({50, 250});
    plat::EventInjector::mouseUp({50, 250});
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_EQ(source->selectionChanges, 1);

    source->refused = {0};
    // Window y 290 is table y 10, in the refused row 0. The refusal keeps the old selection
    // instead of clearing it.
    plat::EventInjector::mouseDown({50, 290});
    plat::EventInjector::mouseUp({50, 290});
    EXPECT_EQ(table->selectedRow(), 1);

    // A cell that takes presses itself keeps the row from being selected.
    source->identifier = "eater";
    table->reloadData();
    // Window y 230 is table y 70, in row 2, which the delegate would allow.
    plat::EventInjector::mouseDown({50, 230});
    EXPECT_EQ(table->selectedRow(), 1);

    // With one row left, the selected row 1 no longer exists, so the reload drops the selection.
    source->rows = 1;
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1);
}

}  // namespace
