/*
 * Keeps the process-wide list of screens and finds the one a rectangle lies on. The list must not
 * become empty, as mainScreen() takes its first element unchecked; setScreens() therefore ignores
 * an empty list.
 */
#include "platform/view/Screen.h"

namespace plat {

namespace {

std::vector<std::shared_ptr<Screen>> defaultScreens() {
    return {std::make_shared<Screen>(Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1)};
}

std::vector<std::shared_ptr<Screen>>& all() {
    static std::vector<std::shared_ptr<Screen>> screens = defaultScreens();
    return screens;
}

}  // namespace

const std::vector<std::shared_ptr<Screen>>& Screen::screens() { return all(); }

void Screen::addScreen(std::shared_ptr<Screen> screen) {
    if (screen) all().push_back(std::move(screen));
}

void Screen::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
    if (!screens.empty()) all() = std::move(screens);
}

void Screen::reset() { all() = defaultScreens(); }

std::shared_ptr<Screen> Screen::screenFor(const Rect& rect) {
    std::shared_ptr<Screen> best;
    double bestArea = 0;
    for (const auto& screen : all()) {
        const Rect overlap = screen->frame().intersection(rect);
        const double area = overlap.width() * overlap.height();
        // Strictly greater, so a tie keeps the earlier screen: a 200 by 100 rectangle split evenly
        // over two screens gives 10000 each and the first stays. A zero area never wins, which
        // leaves the main screen.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : mainScreen();
}

}  // namespace plat
