/*
 * Forwards each web-storage operation unchanged to a temporary WebModelDAL. Nothing is lost
 * between calls, since the records live in the database table and not in the object.
 */
#include "foundation/records/WebModelBLL.h"

#include "foundation/records/WebModelDAL.h"

std::optional<std::string> WebModelBLL::stringWithKey(std::string_view key) const {
    return WebModelDAL().stringWithKey(key);
}

void WebModelBLL::setString(std::string_view text, std::string_view key) const { WebModelDAL().setString(text, key); }

void WebModelBLL::remove(std::string_view key) const { WebModelDAL().remove(key); }

void WebModelBLL::clear() const { WebModelDAL().clear(); }
