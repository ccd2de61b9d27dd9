// One audio file opened for its tags: the platform's positioned reads behind
// a tag_source, with the buffers kept from one file to the next.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"
#include "tag_source.h"

// What is read at once from the start of each file: all of most tags, and
// the floor any reader pays (a plain walk reads as much).
constexpr std::size_t MUSIC_HEAD_BYTES = 64 * 1024;

struct file_reader {
    file_t file = NO_FILE;
    std::vector<unsigned char> head, window;
    tag_source src;
};

// Opens a regular file and reads its head; false (and nothing open) when it
// cannot be opened or read.
bool open_reader(file_reader& r, const std::string& path);
void close_reader(file_reader& r);
