// GANTEL32, the installer program. It takes no command-line options.
#include "setup/installer/installer.h"

int main() { return qx::setup::InstallerMain(); }
