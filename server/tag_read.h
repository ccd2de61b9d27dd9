// Which audio files the music index takes and what it reads from them: the
// format an extension names, whether the first bytes agree, the tags, and a
// cover's bytes where they are not stored as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tag_source.h"
#include "tags.h"

// By the extension, in any letter case: .mp3 .m4a .aac .ogg .oga .opus
// .flac .wav; none for any other name.
audio_format format_of_name(std::string_view name);
// The format's MIME type ("audio/mpeg", ...), or null for none.
const char* audio_mime(audio_format f);

// Whether the first bytes are of the format the name says: a file whose
// bytes are not is left out of the index.
bool bytes_agree(audio_format f, tag_source& s);

// Reads the tags, the duration and the cover into `tags` (what cannot be
// read stays absent). `tags` starts empty.
void read_tags(audio_format f, tag_source& s, track_tags* tags);

// The bytes of a cover as an image file holds them, at most `limit` of
// them: for covers stored unsynchronised or as base64, which cannot be sent
// as a span of the file. False when they cannot be had whole.
bool picture_bytes(tag_source& s, const picture_ref& pic, std::string* out, std::size_t limit);
