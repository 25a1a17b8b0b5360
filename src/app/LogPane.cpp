#include "app/LogPane.h"

namespace plakon::app {

const std::string& LogPane::Append(const std::string& text, bool keep) {
    if (keptMessages_ > 200) {
        kept_.clear();
        keptMessages_ = 0;
    }
    if (keep) {
        kept_ += text;
        ++keptMessages_;
        shown_ = kept_;
    } else {
        shown_ = kept_ + text;
    }
    return shown_;
}

const std::string& LogPane::Clear() {
    kept_.clear();
    shown_.clear();
    return shown_;
}

}  // namespace plakon::app
