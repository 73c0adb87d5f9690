#pragma once

// The input of EffectParamFuzz: a run of parameter records, each a key
// count byte and a value count byte (both taken modulo 9), then that many
// int32 keys and int32 values in host byte order. A record cut short ends
// the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace effect_param_input {

struct Record {
    std::vector<std::int32_t> keys;
    std::vector<std::int32_t> values;
};

inline constexpr std::size_t kMaxRecords = 16;

inline std::vector<Record> Decode(const std::uint8_t* data, std::size_t size) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (records.size() < kMaxRecords && at + 2 <= size) {
        const std::size_t keys = data[at] % 9;
        const std::size_t values = data[at + 1] % 9;
        at += 2;
        if (at + 4 * (keys + values) > size) break;
        Record record{std::vector<std::int32_t>(keys), std::vector<std::int32_t>(values)};
        if (keys > 0) std::memcpy(record.keys.data(), data + at, 4 * keys);
        at += 4 * keys;
        if (values > 0) std::memcpy(record.values.data(), data + at, 4 * values);
        at += 4 * values;
        records.push_back(std::move(record));
    }
    return records;
}

inline std::vector<std::uint8_t> Encode(const std::vector<Record>& records) {
    std::vector<std::uint8_t> out;
    for (const Record& record : records) {
        out.push_back(static_cast<std::uint8_t>(record.keys.size()));
        out.push_back(static_cast<std::uint8_t>(record.values.size()));
        for (const auto* part : {&record.keys, &record.values}) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(part->data());
            out.insert(out.end(), bytes, bytes + 4 * part->size());
        }
    }
    return out;
}

}  // namespace effect_param_input
