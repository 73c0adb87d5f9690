#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// The small files the application keeps enciphered under its application key
// ("User", the server configuration's local copy): a JSON object,
// pretty-printed, enciphered with DES (see DesCipher.h).
// Thread contract: no state; any thread.

/// The JSON object that the bytes hold, as a mutable dictionary; absent when
/// they do not decipher, are no JSON, or hold something other than an object.
plat::Value decryptJsonDictionary(std::span<const std::uint8_t> data, std::string_view key);

/// The value as pretty-printed JSON, enciphered.
std::optional<plat::Bytes> encryptJson(const plat::Value& value, std::string_view key);

/// `decryptJsonDictionary` of the file's bytes; absent when it is missing or
/// cannot be read, and a file that cannot be read is logged and set aside
/// (`plat::keepUnreadableFile`).
plat::Value readEncipheredJsonFile(const std::filesystem::path& path, std::string_view key);

/// Writes `encryptJson` of the value atomically, readable by the user alone
/// (the files hold login tokens and service settings). Whether it wrote.
bool writeEncipheredJsonFile(const std::filesystem::path& path, const plat::Value& value, std::string_view key);
