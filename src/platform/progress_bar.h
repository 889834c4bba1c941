#pragma once

namespace platform {

// A progress bar: a position between a minimum and a maximum, kept for an operator interface.
class TProgressBar {
 public:
  int Min() const { return fMin; }
  int Max() const { return fMax; }
  int Position() const { return fPosition; }
  void SetMin(int value) { fMin = value; }
  void SetMax(int value) { fMax = value; }
  void SetPosition(int value) { fPosition = value; }

 private:
  int fMin = 0;
  int fMax = 100;
  int fPosition = 0;
};

}  // namespace platform
