#pragma once

#include "skin/CTopSkinWindow.h"

#include <QPointer>
#include <QString>

class CPopupWindowDockStation;
class QLabel;
class QTimer;

// One toast of the popup station, in the skin section popup_window: a title
// ("Message From:" or "User Online") over the contact's name, both plain
// text. Any click closes it (a message popup first asks the station to read
// the message); so does its timer. It deletes itself once closed.
class CPopupWindow : public CTopSkinWindow
{
    Q_OBJECT
public:
    static constexpr int LifeMs = 15000;

    // A null text makes an online popup. The popup is not shown here.
    CPopupWindow(const QString &text, CPopupWindowDockStation *station, const QString &jid,
        const QString &name, const char *section = "popup_window", QWidget *parent = nullptr);
    ~CPopupWindow() override;

    // Shows another contact's notice in this popup, as a new one would, and
    // starts its life again.
    void replaceContent(const QString &text, const QString &jid, const QString &name);

    const QString &jid() const { return m_jid; }
    const QString &messageText() const { return m_text; }
    bool isMessagePopup() const { return m_messagePopup; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    QTimer *lifeTimer() const { return m_lifeTimer; }

    bool isInCaption(int x, int y) override;
    void OnSkinChanged() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void leaveStation();

    QLabel *m_titleLabel;
    QLabel *m_bodyLabel;
    QPointer<CPopupWindowDockStation> m_station;
    QString m_jid; // bare address
    QString m_name; // shown in the body
    QString m_text;
    bool m_messagePopup;
    QTimer *m_lifeTimer;
};
