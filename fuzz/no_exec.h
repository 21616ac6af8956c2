#pragma once

namespace talvane::fuzz {

// Forbids this process and every process it starts to execute a program
// (execve and execveat fail with EPERM), so that a fuzz target may call
// operations that start processes without ever running what the input
// names. Aborts when the filter cannot be installed.
void forbidProgramExecution();

}  // namespace talvane::fuzz
