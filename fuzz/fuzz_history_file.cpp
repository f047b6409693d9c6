// A whole history file read backwards, newest line first, to its beginning.
#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace
{

// Plays each input as the stored history of one fixed contact: the bytes go to that contact's
// file, a CMsgHistory opens it for reading, and readPrevious is called until it gives null.
const QString Contact = QStringLiteral("someone@example.org");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "Europe/Berlin", 1);
    fuzz::startApplication();
    CAppConfig &config = CAppConfig::instance();
    config.strProfilesDir = fuzz::scratchDir() + QStringLiteral("/profiles");
    config.currentProfile = QStringLiteral("fuzz");
    // Only the folder is made here; the file itself is written for each input.
    QDir().mkpath(QFileInfo(CMsgHistory::filePathFor(Contact)).path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file = fuzz::bytes(data, size);
    fuzz::writeFile(CMsgHistory::filePathFor(Contact), file);
    CMsgHistory history(Contact, CMsgHistory::ModeRead);
    FUZZ_CHECK(history.mode() == CMsgHistory::ModeRead);
    // Each call takes at least one line; the walk must end.
    const qsizetype lines = file.count('\n') + 1;
    qsizetype read = 0;
    while (std::unique_ptr<CMessage> message = history.readPrevious()) {
        // For "a\nb" the bound is 2, so a third message, as from a walk that stands still, fails
        // here.
        FUZZ_CHECK(++read <= lines);
        FUZZ_CHECK(!message->text.isEmpty() && message->time.isValid());
        // The volatile write keeps the compiler from dropping the read of type.
        volatile int type = int(message->type);
        (void)type;
    }
    // The end must last: a further call after null gives null again.
    FUZZ_CHECK(!history.readPrevious());
    return 0;
}
