// How many files and sockets the process may hold open. Called once early in main.
#pragma once

#include <cstddef>

namespace tbn::platform {

// Many systems start a process with a soft limit of 1024 descriptors, which a couple of
// thousand idle connections use up: new connections then wait in the backlog until idle ones
// time out. The soft limit is raised to the hard limit the system allows.
void raise_open_file_limit();

// How many connections may be open at once under the current descriptor limit: the limit less
// a reserve for what the server opens besides them (its database, data-source files and
// connections, uploads, spooled answers, logs). 0 (no cap) when the limit is unknown or none.
std::size_t connection_budget();

// The budget of a given descriptor limit.
std::size_t connection_budget_of(std::size_t descriptor_limit);

}  // namespace tbn::platform
