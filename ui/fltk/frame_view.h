// A frame window drawn with FLTK: the tool bar's picture buttons (tool tips,
// a status text while the pointer is over one, check buttons that stay
// pressed), the status bar, placement on the screen and the stay-on-top
// state. Like the dialogs, the widgets only mirror the model (`FrameWindow`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/frame.h"

class Fl_Box;
class Fl_Button;
class Fl_RGB_Image;
class Fl_Widget;
class Fl_Window;

namespace qx::ui {

class FrameView {
 public:
  explicit FrameView(FrameWindow& model);
  ~FrameView();
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;

  void Show();
  // Brings the widgets (and the watched descriptors) up to the model's state.
  void Sync();
  Fl_Window* window() const;

 private:
  struct Button {
    FrameView* view = nullptr;
    int command = 0;
    Fl_Button* widget = nullptr;
    std::unique_ptr<Fl_RGB_Image> image;
  };
  struct Watched {
    FrameView* view = nullptr;
    std::size_t index = 0;
    int fd = -1;
  };

  void SetTopMost(bool on);
  static void OnClick(Fl_Widget* w, void* data);
  static void OnClose(Fl_Widget* w, void* data);
  static void OnReadable(int fd, void* data);

  FrameWindow& model_;
  std::unique_ptr<Fl_Window> window_;
  Fl_Box* status_ = nullptr;
  std::vector<std::unique_ptr<Button>> buttons_;
  std::vector<std::unique_ptr<Watched>> watched_;
  std::string shown_status_;
  bool shown_top_most_ = false;
  unsigned shown_raise_ = 0;
};

}  // namespace qx::ui
