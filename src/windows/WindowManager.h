#pragma once

#include "foundation/sync/WeakObject.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"
#include "player/controls/ViewNotifyObserver.h"
#include "windows/CommonViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class WindowController;
}

/// Error domains of controller creation.
inline constexpr const char* kWindowManagerTypeMismatch = "类型加载不匹配";
inline constexpr const char* kWindowManagerNoContentStoryboard = "无法匹配content类型的stroyboard";

/// Every window and embedded view opened by name goes through here: the
/// registry makes a controller from a name, hosts it in a window of its
/// frame type, keeps it under the name, shows and closes it in one of its
/// show modes and relays its windows' changes to the observers.
///
/// Names are made into objects only through what the program registered:
/// an interface builder of that name (`plat::ClassRegistry<plat::InterfaceBuilder>`),
/// else a controller class of that name (`plat::ClassRegistry<plat::Responder>`).
/// Any other name gives nothing, so a name that comes from a page cannot
/// make an object the program did not offer.
///
/// How a controller is hosted is its `FrameType`, how it is shown its
/// `ShowType` (both beside `CommonViewController`).
///
/// Thread contract: main thread only.
class WindowManager : public std::enable_shared_from_this<WindowManager> {
public:
    using FinishHandler = CommonViewController::FinishHandler;
    /// The interface whose initial window controller hosts content windows.
    static constexpr const char* kContentStoryboard = "Content";
    /// How long the objects removed by a close stay alive.
    static constexpr double kRemovedObjectsLifetime = 5.0;

    ~WindowManager();

    static WindowManager& shared();
    /// A registry of its own (tests; the program uses the shared one).
    static std::shared_ptr<WindowManager> create();

    void setFrameTypeStoryBoard(std::vector<std::string> storyboards) { storyboards_ = std::move(storyboards); }
    const std::string& urlTypeName() const { return urlTypeName_; }
    void setUrlTypeName(std::string name) { urlTypeName_ = std::move(name); }

    std::shared_ptr<CommonViewController> getViewController(std::string_view name) const;
    /// The window controller hosting the controller of `name`, or nullptr.
    std::shared_ptr<plat::WindowController> getWindowController(std::string_view name) const;

    /// A new controller made from `name` and registered under it, or nullptr;
    /// `error`, when given, tells why a creation failed or lacks its window.
    std::shared_ptr<CommonViewController> viewController(const std::string& name, FrameType frameType,
                                                         std::optional<plat::Error>* error = nullptr);
    /// The same for a page controller, made from the page class name.
    std::shared_ptr<CommonViewController> webViewControllerWithFrameType(FrameType frameType, const std::string& name,
                                                                         std::optional<plat::Error>* error = nullptr);

    /// Registers a controller made elsewhere under `name`, in a title window
    /// of its own or as a view; nullptr for the other frame types, which
    /// make their controllers from names.
    std::shared_ptr<CommonViewController> adoptViewController(const std::string& name,
                                                              std::shared_ptr<CommonViewController> controller,
                                                              FrameType frameType);

    /// True when shown; the handler runs once the show has been reported.
    bool showViewController(const std::shared_ptr<CommonViewController>& controller, const std::string& parentName,
                            ShowType showType, const FinishHandler& finishHandler = nullptr);
    /// True when the close was started.
    bool closeViewController(const std::shared_ptr<CommonViewController>& controller,
                             const FinishHandler& finishHandler = nullptr);

    /// Observers are held weakly; released ones are skipped.
    /// Lets every registered controller and window go, and those removed a
    /// moment ago, as the program does before it exits: their views must not
    /// outlive the toolkit's run.
    void releaseAll();

    void addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer);
    void removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer);
    void ViewNotify(const std::string& name, const plat::Value& status) const;

private:
    WindowManager();
    void releaseRegistered();

    std::shared_ptr<CommonViewController> create(const std::string& name, FrameType frameType, bool useUrlType,
                                                 std::optional<plat::Error>* error);
    /// The controller the named storyboard makes, hosted in the window
    /// controller it makes instead when it makes one; `resolved` says which.
    std::shared_ptr<CommonViewController> createAsMade(const std::string& name, FrameType& resolved);
    /// The controller `source` makes, hosted in a window of the content
    /// window storyboard.
    std::shared_ptr<CommonViewController> createInContentWindow(const std::string& name, const std::string& source,
                                                                bool useUrlType, std::optional<plat::Error>* error);
    /// The controller `source` makes, for a title window hosted in one.
    std::shared_ptr<CommonViewController> createViewController(const std::string& name, const std::string& source,
                                                               FrameType frameType, std::optional<plat::Error>* error);
    void host(const std::string& name, const std::shared_ptr<plat::WindowController>& windowController,
              const std::shared_ptr<plat::ViewController>& controller);
    void hostInTitleWindow(const std::string& name, const std::shared_ptr<CommonViewController>& controller);
    void keep(const std::string& name, const std::shared_ptr<CommonViewController>& controller, FrameType frameType);
    bool showInWindow(const std::shared_ptr<CommonViewController>& controller, const std::string& parentName,
                      ShowType showType);
    bool showInView(CommonViewController& controller, const std::string& parentName, ShowType showType);
    void closeWindow(CommonViewController& controller);
    void removeController(const std::string& name);
    void finishClose(const std::shared_ptr<CommonViewController>& controller, const FinishHandler& finishHandler);

    std::string urlTypeName_;
    std::vector<std::string> storyboards_;
    std::map<std::string, std::shared_ptr<plat::WindowController>, std::less<>> windowControllers_;
    std::map<std::string, std::shared_ptr<CommonViewController>, std::less<>> viewControllers_;
    std::vector<ViewWeakDelegate<ViewNotifyObserver>> viewObservers_;
    /// Controllers and window controllers removed a moment ago, held by the
    /// delayed call that lets them go; `releaseAll` lets them go sooner.
    std::vector<std::weak_ptr<std::pair<plat::ObjectRef, plat::ObjectRef>>> retired_;
};
