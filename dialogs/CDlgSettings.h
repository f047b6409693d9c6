#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class CProfile;
struct Options;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QPushButton;

// Pages of the settings dialog; the value is carried by the page tree's items.
enum PAGE {
    PAGE_GENERAL = 1,
    PAGE_SOUND = 2,
    PAGE_PRIVACY = 3,
    PAGE_FIREWALL = 4,
    PAGE_NETWORKS = 5, // a grouping node without a page
    PAGE_ICQ = 6,
    PAGE_MSN = 7,
    PAGE_AIM = 8,
    PAGE_YAHOO = 9,
    PAGE_STATUS_COMMENTS = 10,
    PAGE_CHAT = 11,
    PAGE_LANGUAGE_FILTER = 12,
    PAGE_USER_DETAILS = 13,
    PAGE_COMMON = 14,
    PAGE_LOCATION = 15,
    PAGE_AVATAR = 16,
};

// A page that checks its values before OK saves anything. A page that
// refuses has told the user why; the dialog then shows it and stays open.
class CSettingsPageCheck
{
public:
    virtual ~CSettingsPageCheck() = default;
    [[nodiscard]] virtual bool CheckValues() = 0;
};

// The one dialog that hosts the preference pages and the user-details pages.
// Modes: 0 the running profile's preferences, 1 one user's published details,
// 2 the program-wide proxy alone (opened before any profile runs). One dialog
// exists per name (a user's address, or "global" for the proxy dialog).
// Pages are made the first time they are chosen and keep their edits until
// OK, which first lets every made page check its values (CSettingsPageCheck)
// and then makes every made page save (aApply) and hands the profile's
// Options on (applyOptions); Cancel only closes. Every mode deletes itself
// when closed.
class CDlgSettings : public QDialog
{
    Q_OBJECT
public:
    enum Mode { ModePreferences = 0, ModeUserDetails = 1, ModeProxy = 2 };

    // The registered dialog of that name raised, or a new one shown. The
    // third argument is not used.
    static CDlgSettings *ShowDialog(const QString &name, CProfile *profile, int unused, int mode);
    // Addresses are found by their bare part without regard to case, the way
    // IsReadOnly compares them; null when no dialog of that name lives.
    static CDlgSettings *Find(const QString &name);

    CDlgSettings(const QString &name, CProfile *profile, QWidget *parent, int mode);
    ~CDlgSettings() override;

    // What the pages read of their dialog.
    CProfile *profile() const { return m_profile; }
    int mode() const { return m_mode; }
    QString name() const { return m_name; }
    // Another user's details: OK is disabled and the details pages read only.
    bool IsReadOnly() const;
    void SetModified();
    bool isModified() const { return m_modified; }

    // The details request ended: the details pages reload and the dialog
    // takes input again. A failure (no details, an error, no answer) is
    // shown in the dialog.
    void UserUpdateFinished(const QString &failure = QString());
    QLabel *statusLabel() const { return m_status; }

    // The page made for the id, null when none was made.
    QWidget *page(int id) const { return m_pages.value(id); }
    QWidget *currentPage() const { return m_current; }
    QTreeWidget *pageTree() const { return m_tree; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

    static constexpr int Width = 600;
    static constexpr int Height = 400;

signals:
    // Every page that was made saves its widgets.
    void aApply();
    void applyOptions(const Options &options);
    void aUserUpdate(const QString &name);
    void aUserUpdateFinished();

public slots:
    void OnNavSelChanged(QTreeWidgetItem *item);
    void OnOK();
    void SetPage(PAGE id);
    void OnUserUpdate();

private:
    void BuildPageTree();
    QWidget *createPage(int id);
    void selectItem(QTreeWidgetItem *item);
    // Shows the first made page that refuses its values; false when none does.
    bool showRefusingPage();

    static QString registryKey(const QString &name);

    CProfile *m_profile;
    int m_mode;
    QString m_name;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_status = nullptr;
    bool m_modified = false;
    QMap<int, QWidget *> m_pages;
    QWidget *m_current = nullptr;
};
