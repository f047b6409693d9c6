#pragma once

class SkinWriter;

// Every section and key that the windows read, with pictures sized to the
// places where the windows put their children.
void writeDefaultSkin(SkinWriter &writer);
