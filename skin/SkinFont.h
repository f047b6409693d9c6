#pragma once

#include <QFont>
#include <QString>

class CSkinedObject;
class QWidget;

// The section's font_name and font_size (points, normal weight, not
// italic); false while either is unset, and the widget keeps its font.
bool skinFont(const CSkinedObject &object, QFont &font);
void applySkinFont(QWidget *widget, const CSkinedObject &object);
