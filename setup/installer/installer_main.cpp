// GANTEL32, the installer program: the dialogs, or with --install the same
// registration without them; --help says which.
#include "setup/installer/installer.h"

int main(int argc, char** argv) { return qx::setup::InstallerMain(argc, argv); }
