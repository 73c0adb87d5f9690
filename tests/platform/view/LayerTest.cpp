/*
 * Exercises the layer model without drawing: key paths, the change counter, frame geometry, the
 * layer tree and constraint layout. Each test runs inside a transaction with actions disabled, so
 * values read back are the ones just set. The constraint test builds its tree first and then asks
 * the root for layout, which computes the sublayers' frames.
 */
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"

#include <gtest/gtest.h>

namespace {

using plat::Layer;
using plat::LayerValue;
using plat::Rect;

/// Property tests run with actions off: they are about the model.
class LayerModel : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Transaction::begin();
        plat::Transaction::setDisableActions(true);
    }
    void TearDown() override { plat::Transaction::commit(); }
};

TEST_F(LayerModel, KeyPathsReachGeometryTransformAndFilterParameters) {
    Layer layer;
    // The key path finds the filter by its second string, "dance", not by "twirl".
    layer.setFilters({{"twirl", "dance", {{"inputAngle", 0.0}}}});
    EXPECT_TRUE(layer.setValueForKeyPath("filters.dance.inputAngle", 1.5));
    EXPECT_TRUE(layer.setValueForKeyPath("transform.scale", 2.0));
    EXPECT_TRUE(layer.setValueForKeyPath("position.x", 7.0));
    EXPECT_EQ(layer.valueForKeyPath("filters.dance.inputAngle"), LayerValue(1.5));
    EXPECT_EQ(layer.transform(), plat::Transform::scale(2));
    EXPECT_EQ(layer.valueForKeyPath("transform.scale"), LayerValue(2.0));
    EXPECT_EQ(layer.position().x, 7.0);

    // Refused sets must not count as changes. The three cases are a missing filter, a value of the
    // wrong kind and an unknown key.
    const auto before = layer.changeCount();
    EXPECT_FALSE(layer.setValueForKeyPath("filters.missing.inputAngle", 1.0));
    EXPECT_FALSE(layer.setValueForKeyPath("opacity", plat::Color::black()));  // wrong kind
    EXPECT_FALSE(layer.setValueForKeyPath("nonsense", 1.0));
    EXPECT_EQ(layer.changeCount(), before);
    EXPECT_EQ(layer.valueForKeyPath("nonsense"), std::nullopt);
}

TEST_F(LayerModel, ChangeCounterCountsEverySetEvenWithTheSameValue) {
    Layer layer;
    layer.setOpacity(0.5);
    layer.setOpacity(0.5);
    layer.setContentsGravity("left");
    EXPECT_EQ(layer.changeCount(), 3u);
}

TEST_F(LayerModel, FrameFollowsAnchorAndPosition) {
    Layer layer;
    layer.setFrame({10, 20, 100, 50});
    // The default anchor is the centre, so the position is (10 + 50, 20 + 25) = (60, 45).
    EXPECT_EQ(layer.position(), (plat::Point{60, 45}));
    layer.setAnchorPoint({0, 0});
    // Moving the anchor keeps the position and shifts the frame: its origin corner now sits at
    // (60, 45).
    EXPECT_EQ(layer.frame(), (Rect{60, 45, 100, 50}));
}

TEST_F(LayerModel, SublayersMoveBetweenParentsAndTheTreeHoldsThem) {
    auto a = std::make_shared<Layer>();
    auto b = std::make_shared<Layer>();
    auto child = std::make_shared<Layer>();
    a->addSublayer(child);
    // Index 5 is past the end of an empty list, and the layer is still added. Inserting it here
    // also takes it out of its old parent.
    b->insertSublayer(child, 5);
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(b->sublayers().front(), child);
    EXPECT_EQ(child->superlayer(), b);
    child->removeFromSuperlayer();
    EXPECT_EQ(child->superlayer(), nullptr);
}

TEST_F(LayerModel, ConstraintsPlaceSublayersAgainstSuperlayerAndSiblings) {
    using A = plat::LayerAttribute;
    auto root = std::make_shared<Layer>();
    root->setBounds({0, 0, 200, 100});
    auto title = std::make_shared<Layer>();
    title->setName("title");
    title->setBounds({0, 0, 80, 20});
    auto subtitle = std::make_shared<Layer>();
    subtitle->setBounds({0, 0, 60, 10});
    root->addSublayer(title);
    root->addSublayer(subtitle);
    title->addConstraint({A::MidX, "superlayer", A::MidX});
    title->addConstraint({A::MaxY, "superlayer", A::MaxY, 1, -5});
    subtitle->addConstraint({A::Width, "superlayer", A::Width, 0.5, 0});
    subtitle->addConstraint({A::MidX, "title", A::MidX});
    subtitle->addConstraint({A::MaxY, "title", A::MinY, 1, -2});
    root->layoutIfNeeded();
    // The middle at 100 less half of 80 gives x 60. The top edge at 100 − 5 = 95 less the height
    // of 20 gives y 75.
    EXPECT_EQ(title->frame(), (Rect{60, 75, 80, 20}));
    // Width 0.5 × 200 = 100 replaces the 60 set before, and centring on the title's middle at 100
    // gives x 50. The top edge is the title's bottom less 2, 73, so y is 63. This only works once
    // the title has been placed.
    EXPECT_EQ(subtitle->frame(), (Rect{50, 63, 100, 10}));

    // Two constraints on one axis fix both its edge and its size.
    auto filler = std::make_shared<Layer>();
    root->addSublayer(filler);
    for (const A a : {A::MidX, A::MidY, A::MaxX, A::MaxY}) filler->addConstraint({a, "superlayer", a});
    root->setNeedsLayout();
    root->layoutIfNeeded();
    // Middle 100 and right edge 200 mean a half width of 100, so x is 0 and the width 200. The
    // same reasoning with 50 and 100 gives the height.
    EXPECT_EQ(filler->frame(), (Rect{0, 0, 200, 100}));
}

}  // namespace
