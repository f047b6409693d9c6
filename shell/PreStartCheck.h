#pragma once

// Sets the program, data and profiles folders of CAppConfig (making the
// profiles folder when it is missing) and loads the start-up images: the
// application icon and the status-image table. False, after telling the
// user, when the icon or a home-network status image is missing.
[[nodiscard]] bool preStartCheck();
