#pragma once

// What a save does once it holds its locks, for the test that sets it;
// nothing while it is empty. The game's own hook does nothing.
extern void (*while_a_save_holds_its_locks)();
