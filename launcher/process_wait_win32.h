#pragma once

// Returns once the process behind the handle has ended. Kept apart so that the benchmark can
// link another way of waiting in its place.
void WaitForProcessEnd(void* process);
