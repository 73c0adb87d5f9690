/*
 * Builds the text of an HTTP head, joining names and values into lines and appending them to a
 * stream buffer.
 */
#include "engine/net/http/HeadLine.h"

#include "engine/net/http/TStreamBuffer.h"

namespace communicate::detail {

std::string HeadLine(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size());
    // Nothing is put between the two, so name must bring its own separator.
    line.append(name).append(value);
    if (line.size() >= kHeadLineBuffer) line.resize(kHeadLineBuffer - 1);
    return line;
}

void AppendText(TStreamBuffer& out, std::string_view text) {
    out.Append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void AppendHeadLines(TStreamBuffer& out, const std::vector<std::string>& lines) {
    AppendText(out, "\r\n");
    for (const std::string& line : lines) {
        AppendText(out, line);
        AppendText(out, "\r\n");
    }
    // Without header lines, this and the first line end still close the head.
    AppendText(out, "\r\n");
}

}  // namespace communicate::detail
