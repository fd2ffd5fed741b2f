#include "scores/store.h"

// Alone in its file, so that a test program that defines its own is linked
// with that one instead.
void high_score_save_hook() {}
