// The query inspection dialog as a person meets it: the driver shows a
// statement that the data source's debug flags select, drawn by the plug-in
// on a private Xvfb display while a "person" on another thread reads and
// answers it with a real keyboard. The host is the test fake, which records
// the text each execution sent.
#include <X11/keysym.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/host/statement_viewer.h"
#include "exchange/exchange_layout.h"
#include "platform/shared_memory.h"
#include "platform/window_presence.h"
#include "tests/driver/statement_fixture.h"
#include "tests/ui/code_page_model.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/fltk/layout.h"

// The system's font library keeps its configuration for the life of the
// process; the sanitizer would count that as a leak of this program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace qx::driver::testing {
namespace {

using qx::test::RgbImage;
using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;
using L = qx::exchange::DsnRecordLayout;

constexpr char kTitle[] = "VL/ODBC Debug";

using qx::test::ToWindows1252;

std::string ShotPath(const char* name) { return std::string(QX_SCREENSHOT_DIR) + "/" + name; }

bool IsInk(std::uint32_t p) { return (p >> 16) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96; }

// The bands of rows that hold ink: one per line of text.
int InkBands(const RgbImage& image) {
  int bands = 0;
  bool in_band = false;
  for (int y = 0; y < image.height; ++y) {
    bool ink = false;
    for (int x = 0; x < image.width && !ink; ++x) ink = IsInk(image.Pixel(x, y));
    if (ink && !in_band) ++bands;
    in_band = ink;
  }
  return bands;
}

class InspectDialogShotTest : public StatementTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = new XvfbServer;
    if (!server_->Start(QX_XVFB, error)) start_error_ = error;
  }
  static void TearDownTestSuite() {
    qx::ui::ResetBackend();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!start_error_.empty()) GTEST_SKIP() << start_error_;
    StatementTest::SetUp();
    ::unsetenv("QX400_UI");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    qx::ui::ResetBackend();
    ASSERT_STREQ(qx::ui::CurrentBackend().name(), "fltk");
    // The area is there from the start (the driver looks for it once, at
    // the first statement), with the data source's record; inspection off.
    std::vector<std::uint8_t> image(qx::exchange::kDsnTableSize, 0);
    std::memcpy(image.data(), "DSN", 3);
    image[L::kVerbMask] = 0x01;
    area_ = qx::platform::SharedMemory::CreateOrOpen(qx::exchange::kDsnTableArea, image.size());
    ASSERT_NE(area_, nullptr);
    std::memcpy(area_->data(), image.data(), image.size());
    // The assistant that owns the area runs: its switches count.
    window_ = qx::platform::WindowPresence::Claim(qx::exchange::kAssistantWindowTitle);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (!start_error_.empty()) return;
    window_.reset();
    area_.reset();
    qx::platform::SharedMemory::Unlink(qx::exchange::kDsnTableArea);
    qx::ui::ResetBackend();
    StatementTest::TearDown();
  }

  // Inspection on for the data source's SELECT statements.
  void InspectSelects() { static_cast<std::uint8_t*>(area_->data())[L::kInspectionFlags] = 0x01; }

  // The text an execution sends while nobody inspects it.
  std::string Uninspected(const char* statement) {
    EXPECT_EQ(ExecDirect(statement), SQL_SUCCESS) << State();
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return host_.executed().empty() ? std::string() : host_.executed().back();
  }

  // Runs the statement while `person` answers each dialog it shows (the
  // source view first, then the statement before its execution).
  template <typename Person>
  SQLRETURN Inspected(const char* statement, Person person) {
    std::thread other([&] {
      XPerson x(server_->display());
      if (x.ok()) x.PersonPointTo(1, 1);  // keys go where the keyboard is
      if (!(x.ok() && person(x))) server_->Stop();
    });
    const SQLRETURN rc = ExecDirect(statement);
    other.join();
    return rc;
  }

  // Waits for the next dialog and answers the source view with Enter.
  static bool PassSourceView(XPerson& x) {
    WindowBox box;
    if (!x.WaitForWindow(kTitle, box)) {
      ADD_FAILURE() << "the source view was not drawn";
      return false;
    }
    x.PersonKey(XK_Return);
    return x.WaitGone(box);  // the next dialog has the same title
  }

  std::unique_ptr<qx::platform::SharedMemory> area_;
  std::unique_ptr<qx::platform::WindowPresence> window_;
  static XvfbServer* server_;
  static std::string start_error_;
};

XvfbServer* InspectDialogShotTest::server_ = nullptr;
std::string InspectDialogShotTest::start_error_;

// Enter lets the application go on with the statement as shown; after an
// edit, Tab to "Proceed (modified)" and Enter sends the edited text.
TEST_F(InspectDialogShotTest, EnterProceedsWithTheFocusedButtonsText) {
  const std::string plain = Uninspected("select a from t");
  ASSERT_FALSE(plain.empty());
  InspectSelects();
  struct Case {
    const char* what;
    bool edit;
    std::string typed;  // UTF-8, as the keyboard gives it
    std::string expected;
  };
  // Typed letters of the code page reach the host as its bytes (the C
  // library's conversion of what the keyboard gave), not as UTF-8.
  const std::string name = " WHERE N = 'M\xC3\xBCller \xE2\x82\xAC'";
  const std::optional<std::string> name_bytes = ToWindows1252(name);
  ASSERT_TRUE(name_bytes.has_value());
  const Case cases[] = {
      {"Enter at once", false, "", plain},
      {"edited, then Proceed (modified)", true, " WHERE B = 1", plain + " WHERE B = 1"},
      {"letters beyond ASCII typed", true, name, plain + *name_bytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SQLRETURN rc = Inspected("select a from t", [&](XPerson& x) {
      if (!PassSourceView(x)) return false;
      WindowBox box;
      if (!x.WaitForWindow(kTitle, box)) {
        ADD_FAILURE() << "the statement was not shown before its execution";
        return false;
      }
      if (c.edit) {
        // From "Proceed (unmodified)": Tab to "Proceed (modified)", Tab
        // round to the statement; its end, the edit; Tab, Tab back to
        // "Proceed (modified)".
        x.PersonKey(XK_Tab);
        x.PersonKey(XK_Tab);
        x.PersonKey(XK_End);
        x.PersonTypeText(c.typed);
        x.PersonKey(XK_Tab);
        x.PersonKey(XK_Tab);
      }
      x.PersonKey(XK_Return);
      return x.WaitGone(kTitle);
    });
    EXPECT_EQ(rc, SQL_SUCCESS) << State();
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    ASSERT_FALSE(host_.executed().empty());
    EXPECT_EQ(host_.executed().back(), c.expected);
  }
}

// The header stands across the dialog and shows its three lines whole; a
// long statement wraps in a wide box and is read from its start.
TEST_F(InspectDialogShotTest, TheHeaderShowsItsThreeLinesAndTheStatementWraps) {
  InspectSelects();
  const std::string statement =
      "select orders.order_number, orders.customer_number, orders.order_date, orders.amount "
      "from orders where orders.amount > 1000 order by orders.order_date";
  const SQLRETURN rc = Inspected(statement.c_str(), [&](XPerson& x) {
    if (!PassSourceView(x)) return false;
    WindowBox box;
    if (!x.WaitForWindow(kTitle, box)) {
      ADD_FAILURE() << "the statement was not shown before its execution";
      return false;
    }
    EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("inspect_dialog.png")));
    // The header: three lines across the dialog's width but its margins (a
    // layout property, whatever the lines say), all three drawn, none
    // running to the edge.
    qx::ui::DialogTemplate tmpl = CQueryInspectDialog::Template();
    tmpl.controls[0].text = "DataSource:  DSN\r\nFunction      :  F\r\nQuery Type:  Q";
    const qx::ui::DialogLayout layout = qx::ui::LayOutDialog(tmpl);
    const int margin = qx::ui::kLayoutMetrics.margin;
    qx::ui::LayoutRect header = layout.RectOf(tmpl, CQueryInspectDialog::kHeader);
    EXPECT_EQ(header.x, margin);
    EXPECT_EQ(header.w, layout.width - 2 * margin);
    header.w = box.width - 2 * margin;  // as drawn here
    const RgbImage header_look = x.Grab(box.x + header.x, box.y + header.y, header.w, header.h);
    EXPECT_EQ(InkBands(header_look), 3);
    EXPECT_EQ(InkBands(x.Grab(box.x + header.x + header.w - 2, box.y + header.y, 2, header.h)), 0);
    // The statement: wide, below the header, wrapped from its start.
    qx::ui::LayoutRect edit = layout.RectOf(tmpl, CQueryInspectDialog::kStatement);
    edit.w = box.width - 2 * margin;
    EXPECT_GE(edit.w, static_cast<int>(CQueryInspectDialog::kStatementColumns) *
                          qx::ui::kLayoutMetrics.char_width);
    EXPECT_GE(edit.h, CQueryInspectDialog::kStatementRows * qx::ui::kLayoutMetrics.line_height);
    const RgbImage text = x.Grab(box.x + edit.x + 3, box.y + edit.y + 3,
                                 edit.w - 6 - qx::ui::kLayoutMetrics.scroll_bar, edit.h - 6);
    EXPECT_GE(InkBands(text), 2) << "the statement does not wrap";
    x.PersonKey(XK_Return);
    return x.WaitGone(kTitle);
  });
  EXPECT_EQ(rc, SQL_SUCCESS) << State();
}

}  // namespace
}  // namespace qx::driver::testing
