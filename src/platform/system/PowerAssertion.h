#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace plat {

/// Power assertions: while one is held, the system does not do what its type
/// names (here, sleep when idle). The system back-end asks logind for an
/// idle-sleep block and holds the descriptor it hands back until release.
///
/// Thread contract: any thread.
class PowerAssertion {
public:
    using ID = std::uint32_t;

    class Backend {
    public:
        virtual ~Backend() = default;
        /// A non-zero identifier, or nothing when the system refused.
        virtual std::optional<ID> create(std::string_view type, int level, std::string_view name) = 0;
        virtual bool release(ID id) = 0;
    };

    PowerAssertion() = delete;

    /// The system's back-end, one for the whole run: assertions are released
    /// where they were made.
    static const std::shared_ptr<Backend>& systemBackend();
};

}  // namespace plat
