/*
 * Parses one server address and copies it field by field.
 */
#include "service/ack/AckHostItem.h"

#include "foundation/TypeConversion.h"

// The alias URL is not read from the object, so it stays empty.
AckAddressItem AckAddressItem::fromJson(const plat::Value& object) {
    AckAddressItem item;
    item.host = toStringWithKey(object, "host").toString();
    item.udpPort = toNumberWithKey(object, "udp_port").toInt();
    item.httpPort = static_cast<std::int32_t>(toNumberWithKey(object, "http_port").toInt());
    item.httpsPort = toNumberWithKey(object, "https_port").toInt();
    return item;
}

// Filling a new item leaves aliasUrl empty, where a plain assignment would carry it along.
AckAddressItem AckAddressItem::copy() const {
    AckAddressItem item;
    item.host = host;
    item.udpPort = udpPort;
    item.httpPort = httpPort;
    item.httpsPort = httpsPort;
    return item;
}
