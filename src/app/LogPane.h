#pragma once
#include <string>

namespace plakon::app {

// The log pane's text: kept messages and the passing line that the next message replaces.
class LogPane {
  public:
    // Returns the text the pane shows now.
    const std::string& Append(const std::string& text, bool keep);
    const std::string& Clear();
    const std::string& Shown() const { return shown_; }
    // The kept messages alone (a passing line taken away).
    const std::string& Kept() const { return kept_; }

  private:
    std::string kept_;
    std::string shown_;
    int keptMessages_ = 0;
};

}  // namespace plakon::app
