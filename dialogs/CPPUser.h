#pragma once

#include <QDate>
#include <QWidget>

class CDlgSettings;
class CUserInfo;
class QLabel;
class QPushButton;

// "User Details": a summary of the user's published details with the
// picture, and a refresh from the server.
class CPPUser : public QWidget
{
    Q_OBJECT
public:
    explicit CPPUser(CDlgSettings *parent);

    void UpdateData(bool save);

    // Full years on that day; the new age counts from the birthday itself.
    // 0 without a birthday or before it.
    static int ageOn(const QDate &birthday, const QDate &today);
    // The rich text of the summary; the texts the user published are shown
    // as typed, never as markup.
    static QString summaryText(const CUserInfo &info, const QDate &today);

    QPushButton *updateButton() const { return m_update; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *pictureLabel() const { return m_picture; }

signals:
    void aUpdate();

public slots:
    void OnOk();
    void OnUpdate();
    void OnUpdateFinished();

private:
    CDlgSettings *m_dialog;
    QPushButton *m_update;
    QLabel *m_summary;
    QLabel *m_picture;
};
