#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What the page's web-storage command calls; each operation goes to a new
/// `WebModelDAL`.
class WebModelBLL {
public:
    std::optional<std::string> stringWithKey(std::string_view key) const;
    void setString(std::string_view text, std::string_view key) const;
    void remove(std::string_view key) const;
    void clear() const;
};
