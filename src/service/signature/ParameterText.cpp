/*
 * Chooses a parameter's text by the kind of its value; a kind not handled gives nothing, not an
 * empty text.
 */
#include "service/signature/ParameterText.h"

#include "foundation/conveniences/JSONConversion.h"

std::optional<std::string> parameterText(const plat::Value& value) {
    if (value.isString()) return value.stringRef();
    if (value.isNumber()) return value.description();
    if (value.isArray() || value.isDictionary()) return JSONString2(value);
    return std::nullopt;
}
