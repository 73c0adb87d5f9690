/*
 * Reads a saved lyric record from disk and passes its fields to the handler before returning, with
 * defaults standing in for whatever cannot be read.
 */
#include "lyrics/lookup/LyricRecordFile.h"

#include "foundation/conveniences/JSONConversion.h"
#include "platform/files/AtomicFile.h"

void readLyricInfoWithCompleteHandler(const std::filesystem::path& file,
                                      const std::function<void(const std::optional<std::string>& content,
                                                               std::int64_t offset, std::int64_t type)>& handler) {
    const auto text = plat::readWholeFile(file);
    const plat::Value record =
        text ? toDictionaryWithError({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}, nullptr)
             : plat::Value();
    if (!record.isDictionary()) {
        handler(std::nullopt, 0, -1);
        return;
    }
    const plat::Value& content = record["content"];
    // Each field falls back alone: a record without "contenttype" still delivers its content, with
    // type -1, and a "content" that isn't a string counts as missing.
    handler(content.isString() ? std::optional(content.stringRef()) : std::nullopt, record["offset"].toInt(0),
            record["contenttype"].toInt(-1));
}
