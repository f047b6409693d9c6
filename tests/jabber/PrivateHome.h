#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh folder of their own for as long
// as it lives, so that nothing a test runs reads or writes the home of
// whoever runs it.
class PrivateHome
{
public:
    PrivateHome()
    {
        const QByteArray home = m_dir.path().toUtf8();
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CACHE_HOME", home + "/cache");
        qputenv("XDG_STATE_HOME", home + "/state");
    }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
