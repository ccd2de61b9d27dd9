#include "music_lists.h"

#include <cmath>
#include <cstdio>

#include "tag_read.h"
#include "tag_text.h"

namespace {

void append_number(std::string& out, unsigned n) {
    if (n) out += std::to_string(n);
    else out += "null";
}

// Text for one m3u8 line: valid UTF-8 with no line break in it.
void append_line_text(std::string& out, std::string_view text) {
    for (char c : text) out += c == '\r' || c == '\n' ? ' ' : c;
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t len = utf8_sequence(p + i, n - i)) {
            out.append(text.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD"; // a byte that is not UTF-8 (a file name on Linux may hold any)
            ++i;
        }
    }
    out += '"';
}

void write_index_json(const music_index& index, std::string& out) {
    out += index.complete ? "{\"complete\":true,\"tracks\":[" : "{\"complete\":false,\"tracks\":[";
    bool first = true;
    for (const music_track& t : index.tracks) {
        out += first ? "{\"id\":\"" : ",{\"id\":\"";
        first = false;
        out += t.id;
        out += "\",\"path\":";
        append_json_string(out, t.path);
        out += ",\"title\":";
        append_json_string(out, t.tags.title);
        out += ",\"artist\":";
        append_json_string(out, t.tags.artist);
        out += ",\"album\":";
        append_json_string(out, t.tags.album);
        out += ",\"albumartist\":";
        append_json_string(out, t.tags.album_artist);
        out += ",\"genre\":";
        append_json_string(out, t.tags.genre);
        out += ",\"track\":";
        append_number(out, t.tags.track);
        out += ",\"disc\":";
        append_number(out, t.tags.disc);
        out += ",\"year\":";
        append_number(out, t.tags.year);
        out += ",\"duration\":";
        if (t.tags.duration >= 0 && std::isfinite(t.tags.duration)) {
            char d[32];
            std::snprintf(d, sizeof d, "%.3f", t.tags.duration);
            out += d;
        } else {
            out += "null";
        }
        out += ",\"size\":";
        out += std::to_string(t.size);
        out += ",\"type\":\"";
        out += audio_mime(t.format);
        const bool cover = t.tags.cover.coding != picture_coding::none || !t.folder_cover.empty();
        out += cover ? "\",\"cover\":true}" : "\",\"cover\":false}";
    }
    out += "]}";
}

void write_index_m3u8(const music_index& index, int port, std::string& out) {
    out += "#EXTM3U\n";
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/music/track/";
    for (const music_track& t : index.tracks) {
        const double d = t.tags.duration;
        out += "#EXTINF:";
        out += d >= 0 && std::isfinite(d) ? std::to_string(static_cast<long long>(std::llround(d))) : "-1";
        out += ',';
        if (!t.tags.artist.empty()) {
            append_line_text(out, t.tags.artist);
            out += " - ";
        }
        append_line_text(out, t.tags.title);
        out += '\n';
        out += address;
        out += t.id;
        out += '\n';
    }
}
