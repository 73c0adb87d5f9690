#pragma once

#include "platform/view/View.h"
#include "windows/CommonViewController.h"

#include <memory>

namespace test {

/// The main form as the now-playing page sees it: a main view inside a
/// window's content, 1000 × 690 as the program's.
class MainFormDouble final : public CommonViewController {
public:
    void loadView() override {
        const auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 1000, 690});
        main = std::make_shared<plat::View>(plat::Rect{0, 0, 1000, 690});
        root->addSubview(main);
        setView(root);
    }
    std::shared_ptr<plat::View> mainView() override {
        view();
        return main;
    }
    std::shared_ptr<plat::View> main;
};

}  // namespace test
