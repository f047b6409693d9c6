#pragma once

#include <QImage>
#include <QString>

// What a skinned widget needs of a loaded skin: images, numbers and texts by
// section and key. A missing value gives a null image, 0 or an empty text and
// never fails.
class CSkinBase
{
public:
    // Owners delete skins through this interface.
    virtual ~CSkinBase() = default;

    [[nodiscard]] virtual bool Load(const char *folder) = 0;
    virtual bool IsLoaded() const = 0;
    // True when out is not null afterwards.
    virtual bool GetImage(QImage &out, const char *section, const char *key) const = 0;
    virtual int GetLong(const char *section, const char *key) const = 0;
    virtual QString GetString(const char *section, const char *key) const = 0;
};
