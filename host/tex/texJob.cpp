/*
 * Splits a TeX source into a format name and its text. readTexJob collects the stream, checks the
 * opening mark, takes the name characters after it and keeps the rest; a failed check yields
 * nullopt.
 */
#include "host/tex/texJob.hh"

namespace host {

namespace {

constexpr const char kFormatMark[] = "%&";
constexpr std::size_t kMaxFormatName = 64;

bool isFormatNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

std::optional<TexJob> readTexJob(std::istream& source) {
    std::string all;
    char buffer[4096];
    // The last, short block makes read fail, yet gcount is still positive, so its bytes are kept.
    while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
        all.append(buffer, static_cast<std::size_t>(source.gcount()));
        if (all.size() > kMaxTexSourceBytes) return std::nullopt;
    }
    const std::size_t markLength = sizeof kFormatMark - 1;
    if (all.compare(0, markLength, kFormatMark) != 0) return std::nullopt;
    std::size_t end = markLength;
    while (end < all.size() && isFormatNameChar(all[end])) ++end;
    TexJob job;
    job.format = all.substr(markLength, end - markLength);
    // The name ends the token: "%&latex\foo" names no format TeX would load.
    const bool ended = end == all.size() || all[end] == ' ' || all[end] == '\t' || all[end] == '\r' || all[end] == '\n';
    if (job.format.empty() || job.format.size() > kMaxFormatName || job.format[0] == '.' || !ended) return std::nullopt;
    // "%&latex \foo" gives format "latex" and text " \foo" plus the added line break.
    job.text = all.substr(end);
    if (job.text.empty() || job.text.back() != '\n') job.text += '\n';
    return job;
}

}  // namespace host
