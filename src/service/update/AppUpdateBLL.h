#pragma once

#include "service/update/AppUpdateDAL.h"
#include "service/update/UpdateViewModel.h"

#include <functional>

/// Turns the update service's reply into an `UpdateViewModel`.
///
/// Threads: as `AppUpdateDAL`; the completion runs once.
class AppUpdateBLL {
public:
    using Completion = std::function<void(const UpdateViewModel& model)>;

    void requestUpdateWithType(std::int64_t type, Completion completion) const;
    /// The model of one reply: filled when "data" holds "newurl" and
    /// "hash", else carrying `error`.
    static UpdateViewModel modelOf(const plat::Value& reply, const std::optional<plat::Error>& error);
};
