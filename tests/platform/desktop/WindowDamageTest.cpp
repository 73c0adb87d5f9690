// What a window repaints after a change of its tree: the box of an opaque
// picture swapped for one of its size when nothing else changed, all of
// the window for anything else.

#include "platform/desktop/ViewFingerprint.h"
#include "platform/desktop/WindowDamage.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/View.h"
#include "platform/view/ViewRenderer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using plat::WindowDamage;

// The default format, RGB24, carries no alpha, so a picture made without a third argument is
// opaque; the alpha case passes ARGB32 instead. The logical size equals the pixel size.
std::shared_ptr<plat::Image> picture(int width, int height, cairo_format_t format = CAIRO_FORMAT_RGB24) {
    return std::make_shared<plat::Image>(cairo_image_surface_create(format, width, height),
                                         plat::Size{double(width), double(height)});
}

/// A 200 × 100 tree: a picture view of 50 × 40 at (10, 10) from the lower
/// left, so 50..90 down from the top, and two layers of its own beside it.
struct Tree {
    // The member initialisers below have already built the views and layers when this body runs.
    // The root must want a layer before root->layer() is given sublayers. The cover is added after
    // the solid layer and so lies above it, which is what lets a case reorder the two just by
    // adding the solid one again.
    Tree() {
        root->setWantsLayer(true);
        root->addSubview(pictureView);
        pictureView->setWantsLayer(true);
        pictureView->layer()->setContents(picture(50, 40));
        plat::Transaction::withoutActions([&] {
            solid->setFrame({100, 10, 50, 40});
            solid->setBackgroundColor({1, 1, 0, 1});
            root->layer()->addSublayer(solid);
            cover->setFrame({120, 20, 50, 40});
            root->layer()->addSublayer(cover);
        });
    }

    // Takes a fresh look at the tree on each call, so a look kept from before a change can be
    // compared with one taken after it.
    plat::TreeLook look() {
        plat::TreeLook look;
        look.take(*root);
        return look;
    }

    /// Draws the tree as a window does, noting where the pictures land.
    void draw() {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
        cairo_t* cr = cairo_create(target);
        // The views count y upwards while the surface counts rows downwards: a point at height y
        // lands on row 100 - y. The picture view's 10..50 thus becomes rows 50..90, the box the
        // first test expects.
        cairo_translate(cr, 0, 100);
        cairo_scale(cr, 1, -1);
        {
            // The inner braces end the recording as soon as the tree is rendered, before the
            // context is destroyed.
            const plat::PictureRecording recording(drawn);
            plat::renderViewInSuperview(cr, *root);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }

    std::shared_ptr<plat::View> root = std::make_shared<plat::View>(plat::Rect{0, 0, 200, 100});
    std::shared_ptr<plat::View> pictureView = std::make_shared<plat::View>(plat::Rect{10, 10, 50, 40});
    std::shared_ptr<plat::Layer> solid = std::make_shared<plat::Layer>();
    std::shared_ptr<plat::Layer> cover = std::make_shared<plat::Layer>();
    // Empty until draw() has run, which the test of a picture that was not drawn relies on.
    std::vector<plat::DrawnPicture> drawn;
};

}  // namespace

TEST(WindowDamage, OnlyAnOpaquePictureSwappedForOneOfItsSizeRepaintsItsBoxAlone) {
    struct Case {
        const char* change;
        std::function<void(Tree&)> apply;
        WindowDamage::Extent damage;
    };
    // The three Area cases leave the picture 50 × 40 and opaque; a change to its size, its alpha
    // or anything else in the tree has to give Whole.
    const Case cases[] = {
        {"nothing", [](Tree&) {}, WindowDamage::Extent::None},
        {"an opaque picture swapped for one of its size",
         [](Tree& t) { t.pictureView->layer()->setContents(picture(50, 40)); }, WindowDamage::Extent::Area},
        {"the same picture drawn into again", [](Tree& t) { t.pictureView->layer()->contents()->markDirty(); },
         WindowDamage::Extent::Area},
        {"the same picture set again",
         [](Tree& t) { t.pictureView->layer()->setContents(t.pictureView->layer()->contents()); },
         WindowDamage::Extent::Area},
        {"an opaque picture of another size", [](Tree& t) { t.pictureView->layer()->setContents(picture(40, 40)); },
         WindowDamage::Extent::Whole},
        {"a picture with alpha",
         [](Tree& t) { t.pictureView->layer()->setContents(picture(50, 40, CAIRO_FORMAT_ARGB32)); },
         WindowDamage::Extent::Whole},
        {"no picture", [](Tree& t) { t.pictureView->layer()->setContents(nullptr); }, WindowDamage::Extent::Whole},
        {"a picture where there was none", [](Tree& t) { t.solid->setContents(picture(50, 40)); },
         WindowDamage::Extent::Whole},
        {"a view marked to display", [](Tree& t) { t.pictureView->setNeedsDisplay(); }, WindowDamage::Extent::Whole},
        {"a layer marked to display", [](Tree& t) { t.solid->setNeedsDisplay(); }, WindowDamage::Extent::Whole},
        {"a layer's colour",
         [](Tree& t) {
             t.solid->setBackgroundColor({0, 1, 1, 1});
         },
         WindowDamage::Extent::Whole},
        {"a layer's mask", [](Tree& t) { t.solid->setMask(std::make_shared<plat::Layer>()); },
         WindowDamage::Extent::Whole},
        {"a sublayer added", [](Tree& t) { t.solid->addSublayer(std::make_shared<plat::Layer>()); },
         WindowDamage::Extent::Whole},
        {"a sublayer replaced by a new one",
         [](Tree& t) {
             // The new layer has the frame and colour of the old one, and index 0 keeps it below
             // the cover, yet the whole window is expected: looking alike does not make it the
             // same layer.
             t.solid->removeFromSuperlayer();
             t.solid = std::make_shared<plat::Layer>();
             t.solid->setFrame({100, 10, 50, 40});
             t.solid->setBackgroundColor({1, 1, 0, 1});
             t.root->layer()->insertSublayer(t.solid, 0);
         },
         WindowDamage::Extent::Whole},
        {"sublayers reordered", [](Tree& t) { t.root->layer()->addSublayer(t.solid); }, WindowDamage::Extent::Whole},
        {"a view moved",
         [](Tree& t) {
             // Two units to the right with the size kept, so the box recorded by the earlier
             // drawing no longer matches where the view is.
             t.pictureView->setFrameOrigin({12, 10});
         },
         WindowDamage::Extent::Whole},
        {"a view hidden", [](Tree& t) { t.pictureView->setHidden(true); }, WindowDamage::Extent::Whole},
        {"a view faded", [](Tree& t) { t.pictureView->setAlphaValue(0.5); }, WindowDamage::Extent::Whole},
        {"a subview added", [](Tree& t) { t.root->addSubview(std::make_shared<plat::View>()); },
         WindowDamage::Extent::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Tree tree;
        // Settles what building the tree left to display, so that the first look starts from a
        // displayed tree and the "nothing" case can come out as None.
        tree.root->displayIfNeeded();
        const plat::TreeLook before = tree.look();
        // Drawn before the change, so the recorded places are those of the window as it stood.
        tree.draw();
        // Without actions the new values apply at once, and no implicit animation adds a
        // difference of its own.
        plat::Transaction::withoutActions([&] { c.apply(tree); });
        const WindowDamage damage = plat::damageBetween(before, tree.look(), tree.drawn);
        EXPECT_EQ(damage.extent, c.damage);
        // The area counts from the top left of the window: 100 - 10 - 40 = 50 down, where the
        // view's own origin is 10 up.
        if (damage.extent == WindowDamage::Extent::Area) EXPECT_EQ(damage.area, (plat::Rect{10, 50, 50, 40}));
    }
}

// The same swap gives Area in the test above. Here draw() is not called, so no box is known for
// the picture and the whole window has to be repainted.
TEST(WindowDamage, APictureSwappedThatWasNotDrawnRepaintsAll) {
    Tree tree;
    tree.root->displayIfNeeded();
    const plat::TreeLook before = tree.look();
    tree.pictureView->layer()->setContents(picture(50, 40));
    EXPECT_EQ(plat::damageBetween(before, tree.look(), tree.drawn).extent, WindowDamage::Extent::Whole);
}

TEST(WindowDamage, AddingGrowsAnAreaToSpanBoth) {
    WindowDamage damage;
    // The first area added to an empty damage is taken as it is.
    damage.add({WindowDamage::Extent::Area, {10, 10, 20, 20}});
    damage.add({WindowDamage::Extent::Area, {50, 0, 10, 10}});
    EXPECT_EQ(damage.extent, WindowDamage::Extent::Area);
    // The areas span x 10..60 and y 0..30, including the gap between them that neither covers.
    EXPECT_EQ(damage.area, (plat::Rect{10, 0, 50, 30}));
    damage.add(WindowDamage::whole());
    // Whole absorbs what comes later: a small area must not narrow it again.
    damage.add({WindowDamage::Extent::Area, {0, 0, 1, 1}});
    EXPECT_EQ(damage.extent, WindowDamage::Extent::Whole);
}
