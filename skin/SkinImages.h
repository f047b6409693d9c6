#pragma once

class CSkinBase;

// Registers the skin's emoticons (button_up of the sections image_e01 to
// image_e36, under the section names) and its icons\star as "image_star";
// missing pictures are registered as null images.
void registerSkinImages(const CSkinBase &skin);
