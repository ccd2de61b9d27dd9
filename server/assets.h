// The page and the default skin's photo, built into the program from
// assets/player.html and assets/stainless-02.jpg.
#pragma once

#include <cstddef>

extern const unsigned char PLAYER_HTML[];
extern const std::size_t PLAYER_HTML_LEN;
extern const unsigned char SKIN_JPG[];
extern const std::size_t SKIN_JPG_LEN;
