#include "save_hook.h"

#include "scores/store.h"

void (*while_a_save_holds_its_locks)() = nullptr;

// Linked in place of the game's.
void high_score_save_hook()
{
    if (while_a_save_holds_its_locks != nullptr)
        while_a_save_holds_its_locks();
}
