/*
 * Sorts the entries of a language tag's JSON into a translation list and a pronunciation list in
 * one pass. The type is compared as text, so a number and a string go through the same test.
 */
#include "foundation/conveniences/URLString.h"
#include "lyrics/parser/ParseStringToArray.h"

#include <string>

namespace {

// The tag's writers give the type as a number or as text.
std::string typeText(const plat::Value& type) { return type.isString() ? type.stringRef() : type.description(); }

}  // namespace

LanguageContents TranslatetheContentsInOtherLanguages(std::string_view jsonText) {
    LanguageContents result;
    const plat::Value object = objectFromJSONString(jsonText);
    bool haveTranslation = false;
    bool havePronunciation = false;
    for (const plat::Value& entry : object["content"].array()) {
        const plat::Value& lines = entry["lyricContent"];
        // Passed over before its type is read, an entry without lines does not use up that type's
        // one place.
        if (!lines.isArray() || lines.size() == 0) continue;
        const std::string type = typeText(entry["type"]);
        if (type == "1" && !haveTranslation) {
            result.translate = lines.array();
            haveTranslation = true;
        } else if (type == "0" && !havePronunciation) {
            result.PinYin = lines.array();
            havePronunciation = true;
        }
    }
    return result;
}
