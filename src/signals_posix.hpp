#pragma once

// At a terminal, a stop and every signal that ends the program are the
// program's to handle, for the pause's modes and the question that waits.
// Called once, at the start.
void catchTerminalSignals();
