#pragma once

// What the page tests share: a private data folder and autostart folder, a
// recording desktop with a fixed clock, the own account alice@example.org,
// and settings dialogs that the fixture deletes if they are still open.

#include "../fakes/FakeDesktop.h"
#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSettings.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class PagesFixture
{
public:
    // The clock of every test: noon UTC, so the local date is the same
    // in every time zone a test machine may use.
    static QDateTime now() { return QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC); }
    static QString own() { return QStringLiteral("alice@example.org"); }

    // Once per test program, before any folder is looked up.
    void setUpProgram()
    {
        qputenv("TLM_DATA_DIR", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("example.org"));
    }

    // Before each test.
    void reset()
    {
        m_desktop = std::make_unique<FakeDesktop>();
        m_desktop->setNow(now());
        m_data = std::make_unique<QTemporaryDir>();
        CAppConfig::instance() = CAppConfig();
        CAppConfig::instance().strDataDir = m_data->path();
        CAppConfig::instance().strAppDir = QStringLiteral("/opt/tlm");
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        profile = CProfile();
        profile.reset();
        profile.account.username = QStringLiteral("alice");
    }

    // After each test.
    void tearDown()
    {
        for (const QPointer<CDlgSettings> &d : std::as_const(m_opened))
            delete d.data();
        m_opened.clear();
        m_desktop.reset();
    }

    CDlgSettings *open(int mode, const QString &name = own())
    {
        auto *dialog = new CDlgSettings(name, &profile, nullptr, mode);
        m_opened << dialog;
        return dialog;
    }

    // The page of that id, made on first use.
    template <class Page> Page *page(CDlgSettings *dialog, PAGE id)
    {
        dialog->SetPage(id);
        return qobject_cast<Page *>(dialog->currentPage());
    }

    FakeDesktop &desktop() { return *m_desktop; }
    QString dataPath(const QString &name) const { return QDir(m_data->path()).filePath(name); }
    QString homePath(const QString &name) const { return m_home.filePath(name); }

    CProfile profile;

private:
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeDesktop> m_desktop;
    QList<QPointer<CDlgSettings>> m_opened;
};
