// The text and number forms that tags store, turned into what the index
// keeps: valid UTF-8 cut to TAG_TEXT_LIMIT, numbers, one genre name and one
// of a few picture types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tags.h"

// The length of the well-formed UTF-8 sequence at p (n bytes there), or 0.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n);

// Each stops at the first NUL (the first of several values), replaces each
// byte or unit that does not decode with U+FFFD, and keeps at most
// TAG_TEXT_LIMIT bytes.
std::string text_from_latin1(const unsigned char* p, std::size_t n);
std::string text_from_utf8(const unsigned char* p, std::size_t n);
// UTF-8 when it is valid UTF-8, else Latin-1: for tags that name no encoding.
std::string text_from_8bit(const unsigned char* p, std::size_t n);
// With a byte-order mark it decides; without one, `big_endian` does.
std::string text_from_utf16(const unsigned char* p, std::size_t n, bool big_endian);

// Sets an empty field; a field already set keeps its first value.
void fill(std::string& field, std::string value);
void fill(unsigned& field, unsigned value);

// "3", " 03", "3/12" -> 3; 0 when there are no leading digits or the value
// is 0 or past 65535.
unsigned leading_number(std::string_view text);
// The year that a date begins with ("2004", "2004-05-06T10:00"), or 0.
unsigned leading_year(std::string_view text);

// The name of an ID3v1 genre number, or null past the table.
const char* genre_name(unsigned number);
// An ID3 genre text: "(17)", "17" and "(17)Rock" name the numbered genre,
// "(RX)" and "(CR)" are Remix and Cover, anything else is itself.
std::string id3_genre(std::string text);

// The image type of a picture, from its first bytes when they are known
// (`magic`, n of them), else from the type it declares; null when neither
// is an image type a browser shows.
const char* picture_mime(const unsigned char* magic, std::size_t n, std::string_view declared);

// Keeps `candidate` as the cover when there is none yet, or when it is the
// front cover and the one kept is not.
void offer_picture(track_tags* tags, const picture_ref& candidate);

// Fills the fields of `tags` still empty from `from`, and offers its cover.
void fill_missing(track_tags* tags, track_tags from);

// Case-insensitive comparison of ASCII names.
bool same_name(std::string_view a, std::string_view b);
