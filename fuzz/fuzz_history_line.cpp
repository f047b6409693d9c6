// One line of a history file, as the reader takes it apart; and the same
// bytes as a peer's address, whose history file must stay in the history
// folder.
#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

namespace
{

std::unique_ptr<CMsgHistory> g_history;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A zone with summer time, so that stamps on the days of a clock change
    // take their own path.
    setenv("TZ", "Europe/Berlin", 1);
    fuzz::startApplication();
    CAppConfig::instance().strProfilesDir = fuzz::scratchDir() + QStringLiteral("/profiles");
    CAppConfig::instance().currentProfile = QStringLiteral("fuzz");
    g_history
        = std::make_unique<CMsgHistory>(QStringLiteral("someone@example.org/home"), CMsgHistory::ModeNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::unique_ptr<CMessage> message = g_history->parseLine(fuzz::bytes(data, size));
    FUZZ_CHECK(message);
    FUZZ_CHECK(message->delayed);
    // Every field is read as the windows read them.
    volatile int type = int(message->type);
    (void)type;
    FUZZ_CHECK(message->from.isEmpty() != message->to.isEmpty());

    const QString address = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = CMsgHistory::filePathFor(address);
    FUZZ_CHECK(path.startsWith(historyDir() + QLatin1Char('/')));
    const QString name = path.mid(historyDir().size() + 1);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    FUZZ_CHECK(QDir::cleanPath(path) == path);
    return 0;
}
