#pragma once

namespace platform {

// The project's version as the build gives it (the same that the package
// carries), for the programs' --version.
const char* ProgramVersion();

} // namespace platform
