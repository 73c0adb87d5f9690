#pragma once

#include "platform/view/MenuItem.h"
#include "platform/view/Responder.h"

#include <cstdint>

/// The target of a page's pop-up menu: it keeps the tag of the item chosen.
///
/// Thread contract: main thread only.
class MenuCallBack : public plat::Responder {
public:
    /// The action of every leaf item.
    static constexpr const char* kAction = "menuItemClick:";

    MenuCallBack();

    /// The chosen item's tag; -1 until an item is chosen.
    std::int64_t selectItem() const { return selectItem_; }
    void menuItemClick(const plat::MenuItem& item) { selectItem_ = item.tag(); }

private:
    std::int64_t selectItem_ = -1;
};
