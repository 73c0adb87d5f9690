/*
 * Checks that layers and views marked as needing display are drawn before rendering, once per
 * mark. A counting delegate paints the layer green when asked, so both the number of requests and
 * the resulting pixels can be tested. The first test renders a bare layer tree, and the second
 * goes through a window's display pass.
 */
#include "PixelCheck.h"
#include "WindowFixture.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/ViewRenderer.h"

namespace {

/// Sets a one-colour image as the layer's contents each time it is asked.
class PaintingDelegate : public plat::LayerDelegate {
public:
    int displays = 0;
    // Supplies the contents itself and returns true to say that the display has been handled.
    bool displayLayer(plat::Layer& layer) override {
        ++displays;
        auto image = std::make_shared<plat::Image>(layer.bounds().size, 1);
        cairo_t* cr = cairo_create(image->surface());
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        layer.setContents(image);
        return true;
    }
};

/// Geometry set here should not animate.
struct NoActions {
    // Opens a transaction that lasts as long as the object, so it must be a named local: a
    // temporary would commit at once and leave the later changes free to animate.
    NoActions() {
        plat::Transaction::begin();
        plat::Transaction::setDisableActions(true);
    }
    ~NoActions() { plat::Transaction::commit(); }
};

TEST(DisplayPass, RenderingDisplaysMarkedLayersOnceThenOnlyWhenMarkedAgain) {
    NoActions noActions;
    auto delegate = std::make_shared<PaintingDelegate>();
    auto root = std::make_shared<plat::Layer>();
    root->setBounds({0, 0, 10, 10});
    auto sub = std::make_shared<plat::Layer>();
    sub->setFrame({0, 0, 10, 10});
    sub->setDelegate(delegate);
    sub->setNeedsDisplay();
    root->addSublayer(sub);

    const plat::Image first = plat::renderLayer(*root, 1);
    test::PixelCheck check(first, "display_pass_contents");
    check.expect(5, 5, 0xFF00FF00);  // the contents set while displaying show at once
    EXPECT_EQ(delegate->displays, 1);
    EXPECT_FALSE(sub->needsDisplay());
    // The first render cleared the mark, so this one reuses the contents and the count stays at 1.
    plat::renderLayer(*root, 1);
    EXPECT_EQ(delegate->displays, 1);
    sub->setNeedsDisplay();
    plat::renderLayer(*root, 1);
    EXPECT_EQ(delegate->displays, 2);
}

class WindowDisplay : public test::WindowTest {};

TEST_F(WindowDisplay, AWindowLaysOutAndDisplaysItsMarkedViewsBeforeItRenders) {
    NoActions noActions;
    auto window = shown({0, 0, 40, 40});
    auto delegate = std::make_shared<PaintingDelegate>();
    // Sits in the lower left quarter of the 40 × 40 content. The origin is at the bottom, so its
    // middle at y = 10 is row 30 counted from the top.
    auto hosting = std::make_shared<plat::View>(plat::Rect{0, 0, 20, 20});
    auto hosted = std::make_shared<plat::Layer>();
    hosted->setBounds({0, 0, 20, 20});
    hosted->setPosition({10, 10});
    hosted->setDelegate(delegate);
    hosted->setNeedsDisplay();
    // This view hosts a layer it is given, drawn by that layer's own delegate, while the one below
    // gets its layer just by asking for one. Both kinds must be reached by the same pass.
    hosting->setLayer(hosted);
    hosting->setWantsLayer(true);
    auto backed = std::make_shared<plat::View>(plat::Rect{20, 20, 20, 20});
    backed->setWantsLayer(true);
    window->contentView()->addSubview(hosting);
    window->contentView()->addSubview(backed);
    backed->setNeedsDisplay();

    window->displayIfNeeded();
    EXPECT_EQ(delegate->displays, 1);
    EXPECT_FALSE(backed->needsDisplay());
    EXPECT_FALSE(backed->layer()->needsDisplay());

    // The display pass above left nothing marked, so rendering asks the delegate for nothing more.
    const plat::Image image = window->render(1);
    EXPECT_EQ(delegate->displays, 1);
    test::PixelCheck check(image, "window_display_pass");
    // The window's content starts below its 28-point title bar: row 28 + 30.
    check.expect(10, 58, 0xFF00FF00);
}

}  // namespace
