#pragma once

#include <QDialog>

#include <memory>

class CProtocol;
class QPushButton;
struct JabError;

// "Registering account...": registers a new account in-band on a Jabber
// server through a protocol object of its own, apart from any running
// session, and reports the outcome. The connection is closed on every way
// out: success, refusal, a connection error, Cancel or the window's close.
class AccountRegisterDlg : public QDialog
{
    Q_OBJECT
public:
    explicit AccountRegisterDlg(QWidget *parent = nullptr);
    ~AccountRegisterDlg() override;

    // Registers the account while the dialog runs modally; true when it was
    // registered.
    [[nodiscard]] static bool run(
        QWidget *parent, const QString &host, int port, const QString &user, const QString &password);

    void start(const QString &host, int port, const QString &user, const QString &password);

    CProtocol *protocol() const { return m_protocol.get(); }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void accRegisterFinished(bool ok, const QString &reason);
    void hand_error(JabError *error);
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Closes the connection; false when the outcome was already taken.
    bool stop();

    std::unique_ptr<CProtocol> m_protocol;
    QPushButton *m_cancel;
    bool m_finished = false;
};
