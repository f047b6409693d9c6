#pragma once

class CSkinBase;

// The skin every skinned widget reads. The application object installs the
// skin it loaded at start (and removes it before deleting it); tests install
// their own. Installing a skin also makes its section "icons" the source of the
// status and event icons of the common foundation.
CSkinBase *currentSkin();
void setCurrentSkin(CSkinBase *skin);
