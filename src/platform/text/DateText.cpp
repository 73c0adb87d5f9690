/*
 * Writes and reads dates by walking a pattern one run of equal characters at a time, where a run
 * is either a field or literal text. Writing splits the seconds since 1970 into calendar fields in
 * GMT. Reading moves a cursor through the text in step with the pattern, collects the fields,
 * checks them together at the end and then subtracts the zone offset to get back to GMT.
 */
#include "platform/text/DateText.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace plat {
namespace {

// The defaults stand for fields the pattern leaves out, so "01:30" read with "HH:mm" becomes 5400
// seconds after the start of 1970.
struct Fields {
    int year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetSeconds = 0;
};

// A cursor over the text that only moves forward. A failed literal or word leaves it in place,
// which lets zoneOffset try one alternative after another; a failed number may already have
// consumed digits.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool literal(char c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool word(std::string_view w) {
        // At the end of the text substr gives an empty view, which simply fails to match.
        if (text_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }
    // Reads between minDigits and maxDigits decimal digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t count = 0;
        int value = 0;
        while (count < maxDigits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        if (count < minDigits) return std::nullopt;
        return value;
    }
    // "GMT" or "UTC", optionally followed by +H, +HH, +HH:mm or +HHmm.
    std::optional<int> zoneOffset() {
        if (!word("GMT") && !word("UTC")) return std::nullopt;
        int sign = 0;
        if (literal('+')) sign = 1;
        else if (literal('-')) sign = -1;
        // A bare "GMT" or "UTC" is a complete zone with offset 0.
        if (sign == 0) return 0;
        const std::size_t start = pos_;
        const auto hours = number(1, 2);
        if (!hours) return std::nullopt;
        int minutes = 0;
        if (literal(':')) {
            const auto m = number(2, 2);
            if (!m) return std::nullopt;
            minutes = *m;
        } else if (pos_ - start == 2) {
            // Without a colon, minutes are looked for only after a two-digit hour. "-0530" reads
            // 05, then 30, and gives -(5 * 3600 + 30 * 60) = -19800; "+8" stops after the hour.
            minutes = number(2, 2).value_or(0);
        }
        if (*hours > 18 || minutes > 59) return std::nullopt;
        return sign * (*hours * 3600 + minutes * 60);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The length of the run that starts at i, at least 1, so the loops over a pattern always advance.
// The caller makes sure that i is inside the pattern.
std::size_t runLength(std::string_view pattern, std::size_t i) {
    std::size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == pattern[i]) ++n;
    return n;
}

}  // namespace

std::string formatDate(Date date, std::string_view pattern) {
    using namespace std::chrono;
    // Floor, not truncation, keeps the fraction positive before 1970: -0.25 becomes second -1 plus
    // 750 milliseconds, which is 23:59:59.750 on 31 December 1969.
    const double whole = std::floor(date.secondsSince1970);
    const auto milliseconds = static_cast<unsigned>(std::lround((date.secondsSince1970 - whole) * 1000) % 1000);
    const sys_seconds instant{seconds{static_cast<long long>(whole)}};
    const auto dayPoint = floor<days>(instant);
    const year_month_day ymd{dayPoint};
    const hh_mm_ss time{instant - dayPoint};

    std::string out;
    char buffer[24];
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t n = runLength(pattern, i);
        const char c = pattern[i];
        // Taking the value as long long makes every argument match the "lld" in the formats,
        // whatever type the field has. The buffer holds the longest such number with its sign.
        auto put = [&](const char* format, long long v) {
            std::snprintf(buffer, sizeof buffer, format, v);
            out += buffer;
        };
        // The run length does not change a field's width: "M" and "MM" both write two digits. Only
        // literal characters are repeated as often as they occur.
        switch (c) {
            case 'y': put("%04lld", static_cast<int>(ymd.year())); break;
            case 'M': put("%02lld", static_cast<unsigned>(ymd.month())); break;
            case 'd': put("%02lld", static_cast<unsigned>(ymd.day())); break;
            case 'H': put("%02lld", time.hours().count()); break;
            case 'm': put("%02lld", time.minutes().count()); break;
            case 's': put("%02lld", time.seconds().count()); break;
            case 'S': put("%03lld", milliseconds); break;
            case 'z': out += "GMT"; break;
            default: out.append(n, c); break;
        }
        i += n;
    }
    return out;
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern) {
    Reader reader(text);
    Fields f;
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t n = runLength(pattern, i);
        const char c = pattern[i];
        bool ok = true;
        // Stores a number into the given field, or clears ok and leaves the field alone, so that
        // one check after the switch handles every failure.
        auto field = [&](auto& target, std::size_t minDigits, std::size_t maxDigits) {
            const auto v = reader.number(minDigits, maxDigits);
            if (v) target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
            ok = v.has_value();
        };
        switch (c) {
            // The year takes up to nine digits, which still fit an int, however many "y" the
            // pattern has. A digit right after the year would be read as part of it, so the
            // pattern needs a separator there.
            case 'y': field(f.year, 1, 9); break;
            case 'M': field(f.month, 1, 2); break;
            case 'd': field(f.day, 1, 2); break;
            case 'H': field(f.hour, 1, 2); break;
            case 'm': field(f.minute, 1, 2); break;
            case 's': field(f.second, 1, 2); break;
            // The run length fixes the digit count: "SSS" needs exactly three, so 7 milliseconds
            // must be written as "007".
            case 'S': field(f.millisecond, n, n); break;
            case 'z': {
                const auto offset = reader.zoneOffset();
                ok = offset.has_value();
                f.offsetSeconds = offset.value_or(0);
                break;
            }
            default:
                for (std::size_t k = 0; k < n && ok; ++k) ok = reader.literal(c);
                break;
        }
        if (!ok) return std::nullopt;
        i += n;
    }
    // Text left over after the pattern is a mismatch, not something to ignore.
    if (!reader.atEnd()) return std::nullopt;

    using namespace std::chrono;
    const year_month_day ymd{year{f.year}, month{f.month}, day{f.day}};
    // ok() refuses days such as 30 February. Second 60 is let through for leap seconds and rolls
    // over, so 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    const auto instant = sys_days{ymd} + hours{f.hour} + minutes{f.minute} + seconds{f.second};
    // The fields are local to the zone that was read, so its offset is taken away: 12:00 with
    // "GMT+8" is 04:00 GMT.
    const double secs = static_cast<double>(instant.time_since_epoch().count()) - f.offsetSeconds;
    return Date{secs + f.millisecond / 1000.0};
}

}  // namespace plat
