/*
 * Reads one domain's URL and alias as text from an object.
 */
#include "service/ack/AckDomainItem.h"

#include "foundation/TypeConversion.h"

AckDomainItem AckDomainItem::fromJson(const plat::Value& object) {
    return {toStringWithKey(object, "url").toString(), toStringWithKey(object, "url_alias").toString()};
}
