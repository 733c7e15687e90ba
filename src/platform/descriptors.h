// How many files and sockets the process may hold open. Called once early in main.
#pragma once

namespace tbn::platform {

// Many systems start a process with a soft limit of 1024 descriptors, which a couple of
// thousand idle connections use up: new connections then wait in the backlog until idle ones
// time out. The soft limit is raised to the hard limit the system allows.
void raise_open_file_limit();

}  // namespace tbn::platform
