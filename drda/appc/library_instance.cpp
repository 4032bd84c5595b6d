// The one application object of the loaded library: initialised when the
// library loads, its exit step run when it unloads.
#include "drda/appc/library_app.h"

namespace qx::drda::appc {
namespace {

struct LibraryInstance {
  LibraryInstance() { app.InitInstance(); }
  ~LibraryInstance() { app.ExitInstance(); }
  CDRDALibraryApp app;
};

LibraryInstance g_instance;

}  // namespace
}  // namespace qx::drda::appc
