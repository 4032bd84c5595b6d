// The one application object of the loaded driver library: built when the
// library is loaded, exited when it is unloaded. A failed initialisation
// cannot refuse the load here; it leaves no published application object, and
// every ODBC export then answers SQL_ERROR.
#include "driver/api/driver_app.h"
#include "driver/api/record_liveness.h"

namespace qx::driver {
namespace {

// Built before the application object (a base's construction completes
// first), so the liveness set is destroyed after the application's exit has
// deleted the remaining records.
struct CLivenessFirst {
  CLivenessFirst() { CRecordLiveness::Initialise(); }
};

class CDriverModule : private CLivenessFirst {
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
