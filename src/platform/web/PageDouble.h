#pragma once

#include "platform/web/WebView.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// The headless web view: no page, only a record of what was asked of it,
/// and operations a test uses to act as the page (post messages, finish
/// navigations, answer evaluations).
///
/// Thread contract: main thread only.
class PageDouble : public WebView {
public:
    /// What a posted message got back; `answered` stays false while the
    /// handler has not replied.
    struct Reply {
        bool answered = false;
        Value value;
        /// Calls of the reply function, the ignored ones after the first too.
        int calls = 0;
    };
    struct Evaluation {
        std::string script;
        EvaluationCompletion completion;
    };

    PageDouble(const Rect& frame, Kind kind) : WebView(frame, kind) {}

    void loadRequest(const WebRequest& request) override { loads_.push_back(request); }
    void stopLoading() override { ++stops_; }
    /// The address of the last navigation started or finished.
    std::string url() const override { return url_; }
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;
    void removeScriptMessageHandler(const std::string& name) override { handlers_.erase(name); }
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
    void addUserScript(const std::string& source) override { userScripts_.push_back(source); }

    const std::vector<WebRequest>& loads() const { return loads_; }
    int stops() const { return stops_; }
    const std::vector<std::string>& userScripts() const { return userScripts_; }
    const std::vector<Evaluation>& evaluations() const { return evaluations_; }

    // ---- Acting as the page ----
    /// Posts `json` to the handler `name` through the same conversion as the
    /// desktop. Nothing when no such handler exists or the text is no JSON
    /// (the page's call throws there); otherwise the reply as it arrives.
    std::shared_ptr<const Reply> postMessage(const std::string& name, std::string_view json);
    /// Completes the evaluation at `index` once; false when there is none
    /// or it was answered.
    bool answerEvaluation(std::size_t index, const std::variant<Value, Error>& result);
    void startNavigation(const std::string& url);
    void finishNavigation(const std::string& url);
    void failNavigation(const Error& error);
    void paintVisuallyNonEmpty();
    void terminateWebProcess();

private:
    std::vector<WebRequest> loads_;
    int stops_ = 0;
    std::string url_;
    std::vector<std::string> userScripts_;
    std::vector<Evaluation> evaluations_;
    std::map<std::string, ScriptMessageHandler> handlers_;
};

}  // namespace plat
