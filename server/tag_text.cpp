#include "tag_text.h"

#include <cstring>

namespace {

// Appends code point `c` when it fits within TAG_TEXT_LIMIT; false once full.
bool put(std::string& out, char32_t c) {
    char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
        bytes[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (out.size() + n > TAG_TEXT_LIMIT) return false;
    out.append(bytes, n);
    return true;
}

constexpr char32_t REPLACEMENT = 0xFFFD;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The ID3v1 genres with the extensions every reader knows.
const char* const GENRES[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
    "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout",
    "Downtempo", "Dub", "EBM", "Eclectic", "Electro", "Electroclash", "Emo", "Experimental",
    "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock", "Leftfield",
    "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance",
    "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical", "Audiobook",
    "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep",
    "Garage Rock", "Psybient",
};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

unsigned small_number(std::string_view s) {
    unsigned n = 0;
    for (char c : s) {
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > 1000) return n;
    }
    return n;
}

} // namespace

std::string text_from_latin1(const unsigned char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && p[i]; ++i)
        if (!put(out, p[i])) break;
    return out;
}

std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    std::size_t len = 0;
    char32_t c = 0, least = 0;
    if (b >= 0xC2 && b < 0xE0) len = 2, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b < 0xF0) len = 3, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b < 0xF5) len = 4, c = b & 0x07, least = 0x10000;
    else return 0;
    if (len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[k] & 0x3F);
    }
    return c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? len : 0;
}

std::string text_from_utf8(const unsigned char* p, std::size_t n) {
    std::string out;
    std::size_t i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3; // a byte-order mark
    while (i < n && p[i]) {
        const std::size_t len = utf8_sequence(p + i, n - i);
        if (!len) { // each byte that is not part of a sequence
            if (!put(out, REPLACEMENT)) break;
            ++i;
            continue;
        }
        if (out.size() + len > TAG_TEXT_LIMIT) break;
        out.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
    return out;
}

std::string text_from_utf16(const unsigned char* p, std::size_t n, bool big_endian) {
    std::size_t i = 0;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big_endian = p[0] == 0xFE;
        i = 2;
    }
    auto unit = [&](std::size_t at) -> char32_t {
        return big_endian ? char32_t{p[at]} << 8 | p[at + 1] : char32_t{p[at + 1]} << 8 | p[at];
    };
    std::string out;
    while (i + 1 < n) {
        char32_t c = unit(i);
        if (c == 0) break;
        i += 2;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = REPLACEMENT; // a lone half of a pair
        if (!put(out, c)) break;
    }
    return out;
}

std::string text_from_8bit(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && p[i];) {
        const std::size_t len = utf8_sequence(p + i, n - i);
        if (!len) return text_from_latin1(p, n);
        i += len;
    }
    return text_from_utf8(p, n);
}

void fill(std::string& field, std::string value) {
    if (field.empty()) field = std::move(value);
}

void fill(unsigned& field, unsigned value) {
    if (field == 0) field = value;
}

unsigned leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (start < text.size() && text[start] == '0') ++start; // "007" is 7
    unsigned long n = 0;
    std::size_t digits = 0;
    for (i = start; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (++digits > 5) return 0;
        n = n * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    return n <= 65535 ? static_cast<unsigned>(n) : 0;
}

unsigned leading_year(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    unsigned n = 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        if (digits < 4) n = n * 10 + static_cast<unsigned>(text[i] - '0');
    return digits == 4 || digits == 8 ? n : 0; // "2004", or "20040506"
}

const char* genre_name(unsigned number) {
    return number < sizeof GENRES / sizeof GENRES[0] ? GENRES[number] : nullptr;
}

std::string id3_genre(std::string text) {
    std::string_view s = text;
    if (all_digits(s)) {
        const char* name = genre_name(small_number(s));
        return name ? name : std::string();
    }
    if (s.size() >= 3 && s[0] == '(') {
        const std::size_t close = s.find(')');
        if (close != std::string_view::npos) {
            const std::string_view inside = s.substr(1, close - 1);
            const std::string_view after = s.substr(close + 1);
            if (!after.empty() && after[0] != '(') return std::string(after); // "(17)Rock": the refinement
            if (inside == "RX") return "Remix";
            if (inside == "CR") return "Cover";
            if (all_digits(inside)) {
                const char* name = genre_name(small_number(inside));
                if (name) return name;
            }
        }
    }
    return text;
}

const char* picture_mime(const unsigned char* magic, std::size_t n, std::string_view declared) {
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return "image/jpeg";
    if (n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    if (n >= 4 && std::memcmp(magic, "GIF8", 4) == 0) return "image/gif";
    if (n >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0)
        return "image/webp";
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') return "image/bmp";
    static const struct { const char* declared; const char* mime; } known[] = {
        {"image/jpeg", "image/jpeg"}, {"image/jpg", "image/jpeg"}, {"image/pjpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"image/png", "image/png"},
        {"png", "image/png"},         {"image/gif", "image/gif"},  {"gif", "image/gif"},
        {"image/webp", "image/webp"}, {"image/bmp", "image/bmp"},  {"bmp", "image/bmp"},
    };
    for (const auto& k : known)
        if (same_name(declared, k.declared)) return k.mime;
    return nullptr;
}

void offer_picture(track_tags* tags, const picture_ref& candidate) {
    if (candidate.coding == picture_coding::none || !candidate.mime || candidate.length == 0) return;
    picture_ref& kept = tags->cover;
    if (kept.coding == picture_coding::none || (candidate.front && !kept.front)) kept = candidate;
}

void fill_missing(track_tags* tags, track_tags from) {
    fill(tags->title, std::move(from.title));
    fill(tags->artist, std::move(from.artist));
    fill(tags->album, std::move(from.album));
    fill(tags->album_artist, std::move(from.album_artist));
    fill(tags->genre, std::move(from.genre));
    fill(tags->track, from.track);
    fill(tags->disc, from.disc);
    fill(tags->year, from.year);
    if (tags->duration < 0) tags->duration = from.duration;
    offer_picture(tags, from.cover);
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
