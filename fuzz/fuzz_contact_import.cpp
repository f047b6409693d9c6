// The readers of imported contact lists over any bytes: the first byte picks
// the ICQ, AIM or MSN reader, the rest is the file. Every contact found must
// carry its network's domain and no group.
#include "dialogs/ContactListImport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::silenceMessages();
    const QByteArray file = fuzz::bytes(data + 1, size - 1);
    QList<CAddUserInfo> found;
    const char *domain = nullptr;
    switch (data[0] % 3) {
    case 0:
        found = ContactListImport::readIcqList(file);
        domain = "@icq";
        break;
    case 1:
        found = ContactListImport::readAimList(file);
        domain = "@aol";
        break;
    default:
        found = ContactListImport::readMsnList(file);
        domain = "@msn";
        break;
    }
    for (const CAddUserInfo &contact : found) {
        FUZZ_CHECK(contact.jid.endsWith(QLatin1String(domain)) && contact.jid.size() > 4);
        FUZZ_CHECK(contact.group.isEmpty());
    }
    return 0;
}
