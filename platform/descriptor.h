// Descriptors the system opens for itself (sockets, trace and profile
// files) are kept off 0, 1 and 2.
//
// A daemon may run with its standard descriptors closed. The next open()
// or socket() then takes the lowest free number, 0, 1 or 2, and whatever the
// application or a library later writes to "standard error" (a message box's
// transcript, a diagnostic) would go into a host conversation or a trace file.
#pragma once

namespace qx::platform {

// Moves a freshly opened descriptor to the lowest free number above 2,
// close-on-exec, and closes `fd`; a descriptor already above 2 is returned
// as it is. A negative `fd` is passed through; -1 (with `fd` closed) when
// it cannot be moved. errno is kept on success.
int AboveStandardDescriptors(int fd);

// Whether descriptor 2 is open (a write to it then goes where the
// application pointed its standard error).
bool StandardErrorOpen();

}  // namespace qx::platform
