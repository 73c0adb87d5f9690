/*
 * Compiles the pattern anew on every call, ignoring case.
 */
#include "lyrics/parser/IcuRegex.h"
#include "lyrics/parser/ParseStringToArray.h"

bool match(std::string_view text, std::string_view pattern) {
    return IcuRegex(pattern, UREGEX_CASE_INSENSITIVE).found(toIcu(text));
}
