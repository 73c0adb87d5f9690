/*
 * Supplies the "Content" interface as code instead of a loaded layout. Each build makes a new
 * window controller holding an 800 by 600 window that can be closed, miniaturised and resized.
 */
#include "windows/ContentStoryboard.h"

#include "platform/view/InterfaceBuilder.h"
#include "platform/view/WindowController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

namespace {

class ContentStoryboard final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        constexpr unsigned kStyle = plat::kWindowStyleTitled | plat::kWindowStyleClosable |
                                    plat::kWindowStyleMiniaturizable | plat::kWindowStyleResizable;
        const auto controller = std::make_shared<plat::WindowController>();
        controller->setWindow(ContentWindow::create({0, 0, 800, 600}, kStyle));
        return {controller};
    }
};

}  // namespace

void registerContentStoryboard() {
    auto& registry = plat::ClassRegistry<plat::InterfaceBuilder>::shared();
    // A builder registered earlier under this name stays in place, so calling this again changes
    // nothing.
    if (!registry.isRegistered(WindowManager::kContentStoryboard)) {
        registry.registerClass<ContentStoryboard>(WindowManager::kContentStoryboard);
    }
}
