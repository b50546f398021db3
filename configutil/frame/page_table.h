// The factories of the sheet's four tabs, by tab index.
#pragma once

#include "configutil/frame/sheet_page.h"

namespace vltr::cfg {

// The factory of the tab at index (kPrintersPageIndex ... kSettingsPageIndex);
// an empty function for a tab whose page is not built, which the sheet shows
// as an empty tab taking no part in OK or Apply.
PageFactory pageFactory(int index);

} // namespace vltr::cfg
