// The one application object of the loaded driver library: built when the
// library is loaded, exited when it is unloaded. A failed initialisation
// cannot refuse the load here; it leaves no published application object, and
// every ODBC export then answers SQL_ERROR.
#include "driver/api/driver_app.h"

namespace qx::driver {
namespace {

class CDriverModule {
 public:
  CDriverModule() {
    initialised_ = app_.InitInstance();
    if (!initialised_) app_.ExitInstance();
  }
  ~CDriverModule() {
    if (initialised_) app_.ExitInstance();
  }

 private:
  CDriverApp app_;
  bool initialised_ = false;
};

CDriverModule g_module;

}  // namespace
}  // namespace qx::driver
