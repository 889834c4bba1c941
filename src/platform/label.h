#pragma once
#include <string>

namespace platform {

// A label of a window: a caption that an operator interface shows.
class TLabel {
 public:
  explicit TLabel(std::string caption = "") : fCaption(std::move(caption)) {}
  const std::string& Caption() const { return fCaption; }
  void SetCaption(std::string caption) { fCaption = std::move(caption); }

 private:
  std::string fCaption;
};

}  // namespace platform
