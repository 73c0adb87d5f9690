/*
 * Converts GBK text to UTF-8, the whole of it when no NUL occurs.
 */
#include "engine/net/common/GbkToUtf8.h"

#include "platform/text/TextEncoding.h"

std::string GbkToUtf8(std::string_view text) {
    return plat::convertEncoding(text.substr(0, text.find('\0')), "GBK", "UTF-8").value_or(std::string());
}
