/*
 * Makes the objects of a named interface and wakes them. A registered builder takes precedence;
 * without one, the views come from an interface file. Both routes fill the same `Built` record,
 * and `awakeFromNib` runs only once that is complete.
 */
#include "platform/view/InterfaceBuilder.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/system/SystemLog.h"
#include "platform/view/InterfaceFile.h"
#include "platform/view/View.h"

namespace plat {

namespace {

struct Built {
    std::vector<ObjectRef> topLevel;
    std::vector<ObjectRef> made;
};

std::optional<Built> buildFromFile(std::string_view name) {
    const auto path = pathForResource(name, "view");
    if (!path) return std::nullopt;
    const auto text = readWholeFile(*path);
    // Stands when the file has no readable text, since the parser that would replace it is then
    // not run.
    std::string error = "cannot be read";
    const auto items = text ? parseInterfaceFile(*text, &error) : std::nullopt;
    if (!items) {
        systemLog("interface " + path->string() + ": " + error);
        return std::nullopt;
    }
    Built built;
    // The latest view at each depth: the parent of the next deeper line.
    std::vector<std::shared_ptr<View>> open;
    for (const auto& item : *items) {
        auto view = ClassRegistry<View>::shared().create(item.className);
        if (!view) {
            systemLog("interface " + path->string() + ": no view class " + item.className);
            // Views made so far are dropped with `built`, so a caller gets the whole file or
            // nothing.
            return std::nullopt;
        }
        view->setFrame(item.frame);
        // Cuts back to the ancestors of this item: after depths 0, 1, 2 a new depth 1 keeps one
        // entry, the top-level parent. The parser lets depth grow by one at most, so this never
        // adds null entries.
        open.resize(static_cast<std::size_t>(item.depth));
        if (open.empty()) {
            built.topLevel.push_back(view);
        } else {
            open.back()->addSubview(view);
        }
        open.push_back(view);
        built.made.push_back(std::move(view));
    }
    return built;
}

}  // namespace

std::vector<ObjectRef> loadInterface(std::string_view name, const ObjectRef& owner) {
    Built built;
    if (const auto builder = ClassRegistry<InterfaceBuilder>::shared().create(name)) {
        built.topLevel = builder->build(owner);
        built.made = built.topLevel;
    } else if (auto fromFile = buildFromFile(name)) {
        built = std::move(*fromFile);
    }
    // By now file views have their frames and subviews, which `awakeFromNib` may use.
    for (const auto& object : built.made) {
        if (const auto responder = std::dynamic_pointer_cast<Responder>(object)) responder->awakeFromNib();
    }
    return built.topLevel;
}

}  // namespace plat
