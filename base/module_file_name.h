#pragma once

#include <string>

// The running program's own file (/proc/self/exe resolved, without the " (deleted)" the link
// shows once the file was removed or replaced); empty when the system does not tell.
std::string ModuleFileName();
