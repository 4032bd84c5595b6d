// The one application object of the loaded support library: made and started
// when the library is loaded, exited when it is unloaded. Loading it opens no
// file and maps no shared memory; the first trace question does that.
#include "support/support_app.h"

namespace qx::support {
namespace {

class CSupportModule {
 public:
  CSupportModule() { app_.InitInstance(); }
  ~CSupportModule() { app_.ExitInstance(); }

 private:
  CSupportApp app_;
};

CSupportModule g_module;

}  // namespace
}  // namespace qx::support
