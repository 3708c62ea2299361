#pragma once

// Starts the engine and runs its command loop until "quit".
void uciRun();
