#include "model/Component.h"

#include "platform/CodePage.h"

namespace plakon {

std::string ComponentRecord::Name() const {
    return FromGbkField(name.data(), name.size());
}

void ComponentRecord::SetName(std::string_view utf8) {
    StoreGbkField(utf8, name.data(), name.size());
}

bool ComponentRecord::NameFits(std::string_view utf8) {
    return FitsGbk(utf8, kNameFieldSize - 1);
}

}  // namespace plakon
