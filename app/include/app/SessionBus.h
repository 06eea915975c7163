#pragma once

// Where the session names no D-Bus session bus (after su -, over ssh, in a bare X server),
// libdbus starts one when it is first asked for it (dbus-launch, where dbus-x11 is installed): a
// daemon that outlives the program, which writes its address under ~/.dbus and a services folder
// into the run-time folder. The program needs no bus of its own; what uses one (accessibility)
// speaks to the session's. So where the session has none, neither its address nor the user's
// bus in the session's run-time folder, libdbus is given its address for none, which it never
// launches anything for. Called before the application object, and before the run-time folder
// is given to a session without one.
void UseNoBusButTheSessions();
