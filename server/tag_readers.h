// The readers of each container, for tag_read.cpp and the tests. Each fills
// only fields still empty, so a reader run after another (ID3v1 after
// ID3v2, RIFF INFO after an ID3 chunk) is a fallback. None reads outside the
// file's size or past SOURCE_READS_LIMIT reads, and each loop is bounded.
#pragma once

#include <cstdint>

#include "tag_source.h"
#include "tags.h"

// ID3v2.2, 2.3 and 2.4 at `at`, within `limit`. Returns where the tag ends
// (after any footer), or `at` when no tag starts there.
std::uint64_t read_id3v2(tag_source& s, std::uint64_t at, std::uint64_t limit, track_tags* tags);
// Where the ID3v2 tag at `at` ends, without reading its frames; `at` when
// none starts there.
std::uint64_t id3v2_end(tag_source& s, std::uint64_t at);
// The ID3v1 or v1.1 tag in the last 128 bytes; false when there is none.
bool read_id3v1(tag_source& s, track_tags* tags);
// Where the audio of an MPEG or ADTS file ends: before an ID3v1 tag and an
// APEv2 tag, when there are.
std::uint64_t audio_end(tag_source& s);

// The duration of MPEG audio whose first frame is searched from `from`:
// Xing/Info (less the encoder's delay and padding), VBRI, else the first
// frame's bit rate over the bytes up to `to`. Negative when no frame is found.
double mpeg_duration(tag_source& s, std::uint64_t from, std::uint64_t to);
// ADTS frames from `from` to `to`: counted where they fit in one window,
// else estimated from the mean length of those counted.
double adts_duration(tag_source& s, std::uint64_t from, std::uint64_t to);

void read_mp3(tag_source& s, track_tags* tags);
void read_aac(tag_source& s, track_tags* tags);
void read_mp4(tag_source& s, track_tags* tags);
void read_ogg(tag_source& s, track_tags* tags);
void read_flac(tag_source& s, track_tags* tags);
void read_wav(tag_source& s, track_tags* tags);

// A Vorbis comment (vendor, then "NAME=value" entries) read through `c`.
// METADATA_BLOCK_PICTURE values become pictures (those in Ogg pages as
// ogg_base64, those elsewhere are not seen in practice and are skipped).
void read_vorbis_comment(tag_cursor& c, track_tags* tags);
// A FLAC picture block's fields through its data length, read through `c`;
// the picture's bytes follow at c.pos.
bool read_flac_picture(tag_cursor& c, track_tags* tags, std::uint64_t block_end);

// Ogg: a cursor on the first packet of the page at `page` (its stream is the
// page's), the next packet of the same stream, and a cursor at a byte of a
// page's body (for a picture found earlier).
bool ogg_open(tag_cursor& c, tag_source& s, std::uint64_t page);
bool ogg_next_packet(tag_cursor& c);
bool ogg_resume(tag_cursor& c, tag_source& s, std::uint64_t page, std::uint64_t at);
// The granule position of the stream's last page, searched for in the last
// 64 KiB; false when no whole page with a position is there.
bool ogg_last_granule(tag_source& s, std::uint32_t serial, std::uint64_t* granule);
