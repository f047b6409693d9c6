#pragma once

#include <QImage>

// The 36 emoticons, 18 x 18 on a transparent ground: 24 faces, then hearts,
// hands and small things. index runs from 1 (image_e01) to 36.
namespace Emoticons
{

constexpr int Count = 36;
constexpr int Size = 18;
QImage emoticon(int index);
const char *name(int index); // what it shows, for the skin's comments

} // namespace Emoticons
