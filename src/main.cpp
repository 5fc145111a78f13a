// Program entry: takes no arguments, reads none, and hands over to the desktop shell.
// The shell never returns; the process ends from inside its event loop.
#include "shell.hpp"
#include "support/heap.hpp"

int main() {
    support::keep_freed_memory();
    shell::run();
}
