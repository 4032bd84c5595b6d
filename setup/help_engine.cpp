// The help engine stand-in: a plain-text help file shown in a message box.
#include "setup/help_engine.h"

#include <fstream>
#include <string>

namespace qx::setup {

namespace {
constexpr char kHelpCaption[] = "Help";
// A message box is no reader for a long text: the index is its beginning.
constexpr std::size_t kMaxShownCharacters = 4000;
}  // namespace

void ShowHelpIndex(ui::WindowHandle owner, const std::filesystem::path& help_file) {
  std::ifstream in(help_file, std::ios::binary);
  if (help_file.empty() || !in) {
    ui::MessageBox(owner, "Cannot find the help file " + help_file.string() + ".", kHelpCaption,
                   ui::kOk | ui::kIconExclamation);
    return;
  }
  std::string text(kMaxShownCharacters, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  ui::MessageBox(owner, text, kHelpCaption, ui::kOk | ui::kIconInformation);
}

}  // namespace qx::setup
