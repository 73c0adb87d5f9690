/*
 * Sets a request's header field, overwriting the value in place when the name matches in any case,
 * so it keeps its position.
 */
#include "platform/net/UrlRequest.h"

#include <strings.h>

namespace plat {

void UrlRequest::setValue(std::string value, std::string_view field) {
    for (auto& [name, existing] : headerFields) {
        if (name.size() == field.size() && ::strncasecmp(name.data(), field.data(), field.size()) == 0) {
            existing = std::move(value);
            return;
        }
    }
    headerFields.emplace_back(std::string(field), std::move(value));
}

}  // namespace plat
