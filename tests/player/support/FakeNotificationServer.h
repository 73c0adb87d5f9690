#pragma once

#include "support/BusObjectThread.h"

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

/// The desktop's notification server as a test serves it on the session bus:
/// it owns "org.freedesktop.Notifications", answers "GetCapabilities" with
/// the list the test chooses, records "Notify" (its hints decoded) and
/// "CloseNotification", answers ids, can hold its answers until the test
/// releases them, and emits the server's signals. Calls are answered on a
/// thread of its own.
class FakeNotificationServer {
public:
    /// "image-data" decoded.
    struct Image {
        int width = 0;
        int height = 0;
        int rowStride = 0;
        bool hasAlpha = false;
        int bitsPerSample = 0;
        int channels = 0;
        std::vector<std::uint8_t> data;
    };
    struct Notified {
        std::string appName;
        std::uint32_t replacesId = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::optional<Image> image;
        std::int32_t expireTimeout = 0;
        /// The id answered; 0 while the answer is held.
        std::uint32_t id = 0;
    };
    enum class Answers { Prompt, Held, Never };

    explicit FakeNotificationServer(std::vector<std::string> capabilities);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    /// Held: "Notify" waits for `release`. Never: no call is ever answered.
    void setAnswers(Answers answers);
    /// Answers every held "Notify".
    void release();

    void actionInvoked(std::uint32_t id, const std::string& key);
    void activationToken(std::uint32_t id, const std::string& token);
    /// Reason 2: dismissed by the user.
    void notificationClosed(std::uint32_t id, std::uint32_t reason = 2);

    std::vector<Notified> notified() const;
    std::vector<std::uint32_t> closed() const;
    int capabilityQueries() const;
    /// Calls that came, answered or not.
    int calls() const;

private:
    void onNotify(GVariant* parameters, GDBusMethodInvocation* invocation);
    void answerNotify(std::size_t index, GDBusMethodInvocation* invocation);
    void emit(const char* signal, GVariant* parameters);
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    const std::vector<std::string> capabilities_;
    guint object_ = 0;
    BusObjectThread server_;
    // Closed before the server's context goes.
    plat::BusConnection connection_;

    mutable std::mutex mutex_;
    Answers answers_ = Answers::Prompt;
    std::vector<Notified> notified_;
    std::vector<std::pair<std::size_t, GDBusMethodInvocation*>> held_;
    std::vector<GDBusMethodInvocation*> unanswered_;
    std::vector<std::uint32_t> closed_;
    std::uint32_t nextId_ = 1;
    int capabilityQueries_ = 0;
    int calls_ = 0;
};

}  // namespace test
