// See utility_names.h.
#include "settings/utility_names.h"

#include <cctype>

namespace vltr::settings {

std::string utilityValueName(Setting setting, int number) {
  // These two web session values get a fixed spelling of their own and skip valueName and the
  // upper-casing below.
  switch (setting) {
  case kWebSessionLogon:
    return "WebSessionLogOn";
  case kWebSessionTimeout:
    return "WebSessionTimeOut";
  default:
    break;
  }
  std::string name = valueName(setting, number);
  const Descriptor &descriptor = describe(setting);
  // Numbered Contacts and AlertEngine values are upper-cased whole, so kEmailAddress with number 1
  // comes out as "EMAIL1".
  if (descriptor.numbered &&
      (descriptor.key == Key::Contacts || descriptor.key == Key::AlertEngine))
    for (char &c : name)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

} // namespace vltr::settings
