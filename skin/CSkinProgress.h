#pragma once

#include "skin/CSkinedObject.h"

#include <QProgressBar>

class QPainter;

// A progress bar painted in its section's colours (background_color,
// frame_color, l1_color to l4_color, read at every paint) between fixed "0%"
// and "100%" labels. Steps are 64-bit: it counts the bytes of files larger
// than an int holds.
class CSkinProgress : public QProgressBar, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinProgress(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void setTotalSteps(qint64 total);
    // A negative value means no progress yet: only the frame is drawn.
    void setProgress(qint64 done);
    void setProgress(qint64 done, qint64 total);
    void reset();
    qint64 totalSteps() const { return m_total; }
    qint64 progress() const { return m_done; }

    // The bar's width in pixels for a widget width (without the 8-pixel
    // minimum); total 0 counts as 1.
    static qint64 barWidth(int widgetWidth, qint64 done, qint64 total);

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual void drawContents(QPainter *p);

private:
    qint64 m_total = 100;
    qint64 m_done = -1;
};
