/*
 * Connects the menu action at construction; senders that are not menu items are ignored.
 */
#include "shell/commands/MenuCallBack.h"

MenuCallBack::MenuCallBack() {
    answerAction(kAction, [this](const plat::Object* sender) {
        if (const auto* item = dynamic_cast<const plat::MenuItem*>(sender)) menuItemClick(*item);
    });
}
