#pragma once

// Acts on one key read during play: fire, steer, stop or pause.
void handle_key(signed char key);
