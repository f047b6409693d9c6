// The client side of SCRAM and PLAIN: the exact bytes of whole exchanges
// (known vectors, and ones worked out by hand with an independent
// implementation), the server messages that must be refused, the verdicts on
// the server's last word, and the order of the steps.

#include <QtTest>

#include "jabber/ScramClient.h"

// Plays the server against ScramClient and compares every message byte for byte. An exchange has a
// fixed order: clientFirst, then clientFinal with the server's first message, then
// verifyServerFinal with its last; a refusal shows as an empty reply or false, with the reason in
// error(). Most tests pass a fixed nonce, since the proofs can only be written down in advance if
// nothing is random. Tables of rows cover good exchanges, refused messages and verdicts, and the
// last test checks the single message of PLAIN.
Q_DECLARE_METATYPE(ScramClient::Hash)

namespace
{
const QByteArray Sha1Nonce = "fyko+d2lbbFgONRv9qkxdawL";
// A server's nonce is the client's with something added, so it is built from it here. Changing the
// client's nonce invalidates the proof and signature below.
const QByteArray Sha1ServerNonce = Sha1Nonce + "3rfcNHYJY1ZVvWVs7j";
const QByteArray Sha1ServerFirst = "r=" + Sha1ServerNonce + ",s=QSXCR+Q6sek8bf92,i=4096";
const QByteArray Sha1ClientFinal = "c=biws,r=" + Sha1ServerNonce + ",p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=";
const QByteArray Sha1ServerFinal = "v=rmF9pqV8S7suAoZWja4dJRkFsKQ=";

// This server nonce holds characters such as % and ), so a parser that took only the base64
// alphabet would refuse a good message.
const QByteArray Sha256Nonce = "rOprNGfwEbeRWgbNEkqO";
const QByteArray Sha256ServerNonce = Sha256Nonce + "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
const QByteArray Sha256ServerFirst = "r=" + Sha256ServerNonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

// PLAIN's frame: no authorisation identity, then the two fields, each after a NUL.
QByteArray nulJoined(const QByteArray &user, const QByteArray &password)
{
    // The NULs are built by count because a literal holding just "\0" would convert to an empty
    // array. "user" and "pencil" give 1 + 4 + 1 + 6 = 12 bytes.
    return QByteArray(1, '\0') + user + QByteArray(1, '\0') + password;
}

// A SHA-1 exchange with the known vector's user, password and nonce.
ScramClient sha1Client()
{
    // Each call gives a client that has seen no message yet, so Sha1ServerFirst and
    // Sha1ServerFinal are the right answers to it.
    return ScramClient(ScramClient::Hash::Sha1, QStringLiteral("user"), QStringLiteral("pencil"), Sha1Nonce);
}
} // namespace

class TestScramClient : public QObject
{
    Q_OBJECT
private slots:
    void exchange_data()
    {
        // The enum can be a column only because Q_DECLARE_METATYPE, above, makes it known to Qt's
        // type system. Column types must match those in QFETCH exactly.
        QTest::addColumn<ScramClient::Hash>("hash");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("clientFirst");
        QTest::addColumn<QByteArray>("serverFirst");
        QTest::addColumn<QByteArray>("clientFinal");
        QTest::addColumn<QByteArray>("serverFinal");
        const QString user = QStringLiteral("user");

        QTest::newRow("SHA-1 known vector")
            << ScramClient::Hash::Sha1 << user << QStringLiteral("pencil") << Sha1Nonce
            << "n,,n=user,r=" + Sha1Nonce << Sha1ServerFirst << Sha1ClientFinal << Sha1ServerFinal;
        // A SHA-256 value is 32 bytes, 44 characters in base64, against 20 bytes and 28 characters
        // for SHA-1, so a mixed-up hash shows in the length alone.
        QTest::newRow("SHA-256 known vector")
            << ScramClient::Hash::Sha256 << user << QStringLiteral("pencil") << Sha256Nonce
            << "n,,n=user,r=" + Sha256Nonce << Sha256ServerFirst
            << "c=biws,r=" + Sha256ServerNonce + ",p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="
            << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
        // Full-width letters normalise to the plain password.
        QTest::newRow("full-width password")
            << ScramClient::Hash::Sha1 << user << QStringLiteral("ｐｅｎｃｉｌ") << Sha1Nonce
            << "n,,n=user,r=" + Sha1Nonce << Sha1ServerFirst << Sha1ClientFinal << Sha1ServerFinal;
        // "a" with a combining diaeresis: keyed as the composed letter, in UTF-8.
        QTest::newRow("decomposed non-ASCII password")
            << ScramClient::Hash::Sha256 << user << QStringLiteral("pa\u0308ss") << Sha256Nonce
            << "n,,n=user,r=" + Sha256Nonce << Sha256ServerFirst
            << "c=biws,r=" + Sha256ServerNonce + ",p=pR4FNzcc0VLy3Hg/e0tkFkTuJpT96ao3jdBeLJLo+gc="
            << QByteArray("v=N/GNrsbuw0lFRqji5e4sxft5esjccFP/nuSynQZQgak=");
        // The escaped UTF-8 name is what the proof covers.
        QTest::newRow("escaped non-ASCII user")
            << ScramClient::Hash::Sha1 << QStringLiteral("Jörg=,") << QStringLiteral("pencil") << Sha1Nonce
            << "n,,n=J\xc3\xb6rg=3D=2C,r=" + Sha1Nonce << Sha1ServerFirst
            << "c=biws,r=" + Sha1ServerNonce + ",p=uDhPbqZyQE61GzD5PA6/h+2Nna8="
            << QByteArray("v=GrAdTGhrgg0NuGc/FfIpQOu5DkE=");
        // An unknown extension is ignored, but the proof covers the message as sent.
        QTest::newRow("extension after the count")
            << ScramClient::Hash::Sha1 << user << QStringLiteral("pencil") << Sha1Nonce
            << "n,,n=user,r=" + Sha1Nonce << Sha1ServerFirst + ",x=ext"
            << "c=biws,r=" + Sha1ServerNonce + ",p=jKHeRlmg4opcq24yjGHz6fQRRuM="
            << QByteArray("v=P3G9AcYfyzw8PAK/d9x4rWT4gx0=");
        // The cap itself is taken (one more is refused, below).
        QTest::newRow("the most iterations allowed")
            << ScramClient::Hash::Sha1 << user << QStringLiteral("pencil") << Sha1Nonce
            << "n,,n=user,r=" + Sha1Nonce
            << "r=" + Sha1ServerNonce
                + ",s=QSXCR+Q6sek8bf92,i=" + QByteArray::number(ScramClient::MaxIterations)
            << "c=biws,r=" + Sha1ServerNonce + ",p=hmrr5igRb+lIgZj+6T4Pi1eZtnY="
            << QByteArray("v=6gJRHuWgrqeAEsyN1624q1USb1w=");
        // The lowest count that is taken; zero is refused, below.
        QTest::newRow("a single iteration")
            << ScramClient::Hash::Sha1 << user << QStringLiteral("pencil") << Sha1Nonce
            << "n,,n=user,r=" + Sha1Nonce << "r=" + Sha1ServerNonce + ",s=QSXCR+Q6sek8bf92,i=1"
            << "c=biws,r=" + Sha1ServerNonce + ",p=oOYHM9v6xY2rjZbx0JQ45hHFv6E="
            << QByteArray("v=P6N4Vl84JNocmS1b12mXWu5//mY=");
    }

    void exchange()
    {
        QFETCH(ScramClient::Hash, hash);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, clientFirst);
        QFETCH(QByteArray, serverFirst);
        QFETCH(QByteArray, clientFinal);
        QFETCH(QByteArray, serverFinal);

        ScramClient scram(hash, user, password, nonce);
        QCOMPARE(scram.clientFirst(), clientFirst);
        // This call also leaves behind what verifyServerFinal needs, so it can't be skipped or
        // moved after it.
        QCOMPARE(scram.clientFinal(serverFirst), clientFinal);
        // An empty error is part of success: a reply together with a complaint would be a
        // contradiction.
        QCOMPARE(scram.error(), QString());
        QVERIFY(scram.verifyServerFinal(serverFinal));
        QCOMPARE(scram.error(), QString());
    }

    void mechanismNames()
    {
        // Servers offer these exact names, so a change of case or hyphen would stop the two sides
        // from agreeing.
        QCOMPARE(ScramClient::mechanismName(ScramClient::Hash::Sha1), QByteArray("SCRAM-SHA-1"));
        QCOMPARE(ScramClient::mechanismName(ScramClient::Hash::Sha256), QByteArray("SCRAM-SHA-256"));
    }

    void userNameEscaping_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("sent");

        // The comma separates attributes and the equals sign starts an escape, so neither may
        // stand bare in a name.
        QTest::newRow("equals sign") << QStringLiteral("a=b") << QByteArray("a=3Db");
        QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("a=2Cb");
        // Escaping "," first would turn this into "=3D2C" twice over.
        QTest::newRow("escape lookalike") << QStringLiteral("=2C,") << QByteArray("=3D2C=2C");
        // The name is normalised before it is sent, as the password is before it is used as a key.
        QTest::newRow("full-width letters") << QStringLiteral("ｕｓｅｒ") << QByteArray("user");
        // One character becomes two letters, so the name sent can be longer than the one typed.
        QTest::newRow("ligature") << QStringLiteral("\uFB01sh") << QByteArray("fish");
        QTest::newRow("non-ASCII in UTF-8") << QStringLiteral("Jörg") << QByteArray("J\xc3\xb6rg");
    }

    void userNameEscaping()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, sent);
        const ScramClient scram(ScramClient::Hash::Sha256, user, QStringLiteral("pw"), "nonce");
        // For "a=b" the whole message is "n,,n=a=3Db,r=nonce".
        QCOMPARE(scram.clientFirst(), "n,,n=" + sent + ",r=nonce");
    }

    void randomNonce()
    {
        // Without a fourth argument the client makes its own nonce.
        const ScramClient one(ScramClient::Hash::Sha256, QStringLiteral("user"), QStringLiteral("pw"));
        const ScramClient two(ScramClient::Hash::Sha256, QStringLiteral("user"), QStringLiteral("pw"));
        const QByteArray prefix = "n,,n=user,r=";
        QVERIFY(one.clientFirst().startsWith(prefix));
        // The nonce is the last attribute, so everything after the 12 characters of the prefix
        // belongs to it.
        const QByteArray nonce = one.clientFirst().mid(prefix.size());
        // 24 bytes in base64: 32 printable characters, none of them a separator.
        QCOMPARE(nonce.size(), 32);
        // The equals sign is left out of the pattern on purpose: 24 bytes divide evenly by three,
        // so base64 needs no padding.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+$"))
                    .match(QString::fromLatin1(nonce))
                    .hasMatch());
        // User, password and hash are the same, so only the nonce can make the messages differ.
        QVERIFY(one.clientFirst() != two.clientFirst());

        // clientFinal changes the client, and the original is const. The copy keeps the nonce, so
        // the reply built next still fits it.
        ScramClient scram = one;
        // The server adds "server" to the nonce, since one that adds nothing is refused. A single
        // iteration keeps the test quick.
        const QByteArray reply = scram.clientFinal("r=" + nonce + "server,s=QSXCR+Q6sek8bf92,i=1");
        // The proof depends on the random nonce and can't be written down here, so the comparison
        // stops where it begins.
        QVERIFY2(reply.startsWith("c=biws,r=" + nonce + "server,p="), qPrintable(scram.error()));
    }

    void refusedServerFirst_data()
    {
        QTest::addColumn<QByteArray>("serverFirst");
        QTest::addColumn<QString>("reason"); // a word the error must name
        // Joined by commas in this order, the three parts make the good Sha1ServerFirst, so each
        // row that uses them shows the effect of what it changes.
        const QByteArray r = "r=" + Sha1ServerNonce;
        const QByteArray s = "s=QSXCR+Q6sek8bf92";
        const QByteArray i = "i=4096";
        const QString malformed = QStringLiteral("malformed");
        const QString nonce = QStringLiteral("nonce");
        const QString salt = QStringLiteral("salt");
        const QString count = QStringLiteral("iteration count");
        // A count over the cap must be answered with the cap itself, so that the message says what
        // the limit is.
        const QString tooMany = QString::number(ScramClient::MaxIterations);
        const QString extension = QStringLiteral("extension");

        QTest::newRow("empty message") << QByteArray() << malformed;
        QTest::newRow("foreign nonce") << "r=abcdef3rfcNHYJY1ZVvWVs7j," + s + ',' + i << nonce;
        // The server's nonce is here a beginning of the client's, which a comparison made the
        // wrong way round would accept.
        QTest::newRow("client nonce cut short") << "r=" + Sha1Nonce.chopped(1) + ',' + s + ',' + i << nonce;
        // The nonce starts as it should, but the server has contributed nothing of its own.
        QTest::newRow("nonce adds nothing") << "r=" + Sha1Nonce + ',' + s + ',' + i << nonce;
        QTest::newRow("no nonce") << s + ',' + i << malformed;
        QTest::newRow("no salt") << r + ',' + i << malformed;
        QTest::newRow("no iteration count") << r + ',' + s << malformed;
        // Qt's base64 decoder skips foreign characters by default, so without a strict check this
        // would pass as another salt.
        QTest::newRow("salt not base64") << r + ",s=QSXC*R+Q6sek8bf92," + i << salt;
        QTest::newRow("padding inside the salt") << r + ",s=QSX=CR+Q," + i << salt;
        // The attribute is present but has no value, so the complaint is about the salt, not about
        // the message's form.
        QTest::newRow("empty salt") << r + ",s=," + i << salt;
        QTest::newRow("empty iteration count") << r + ',' + s + ",i=" << count;
        QTest::newRow("count with letters") << r + ',' + s + ",i=4096x" << count;
        // 0x1000 is 4096, so a parser that detects the base by itself would let this through.
        QTest::newRow("count in hex") << r + ',' + s + ",i=0x1000" << count;
        QTest::newRow("negative count") << r + ',' + s + ",i=-1" << count;
        QTest::newRow("count with a sign") << r + ',' + s + ",i=+4096" << count;
        QTest::newRow("count with a space") << r + ',' + s + ",i= 4096" << count;
        QTest::newRow("zero count") << r + ',' + s + ",i=0" << count;
        QTest::newRow("count one over the cap")
            << r + ',' + s + ",i=" + QByteArray::number(ScramClient::MaxIterations + 1) << tooMany;
        // Too big for a 64-bit integer, yet still reported as over the cap rather than as
        // something that isn't a number.
        QTest::newRow("count past 64 bits") << r + ',' + s + ",i=99999999999999999999999999" << tooMany;
        // An extension marked m= is refused wherever it stands, while the x=ext in the exchanges
        // above is ignored.
        QTest::newRow("mandatory extension first") << "m=ext," + r + ',' + s + ',' + i << extension;
        QTest::newRow("mandatory extension last") << r + ',' + s + ',' + i + ",m=ext" << extension;
        // The order of the attributes is fixed, so good parts in the wrong places count as
        // malformed.
        QTest::newRow("salt before nonce") << s + ',' + r + ',' + i << malformed;
        QTest::newRow("count before salt") << r + ',' + i + ',' + s << malformed;
        QTest::newRow("nonce twice") << r + ',' + r + ',' + s + ',' + i << malformed;
        QTest::newRow("capital attribute names")
            << "R=" + Sha1ServerNonce + ",S=QSXCR+Q6sek8bf92,I=4096" << malformed;
        QTest::newRow("server error in its place") << QByteArray("e=other-error") << malformed;
    }

    void refusedServerFirst()
    {
        QFETCH(QByteArray, serverFirst);
        QFETCH(QString, reason);
        ScramClient scram = sha1Client();
        // An empty array is the sign of refusal, so no part of a reply may come back with it.
        QCOMPARE(scram.clientFinal(serverFirst), QByteArray());
        QVERIFY2(scram.error().contains(reason), qPrintable(scram.error()));
        // The error is shown to people, so it must not carry the password.
        QVERIFY(!scram.error().contains(QStringLiteral("pencil")));
        // A refused exchange cannot be finished by a server that knows the key.
        QVERIFY(!scram.verifyServerFinal(Sha1ServerFinal));
    }

    void serverFinal_data()
    {
        QTest::addColumn<QByteArray>("serverFinal");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason"); // a fragment of the error
        const QString impostor = QStringLiteral("could not prove that it knows your password");

        QTest::newRow("right signature") << Sha1ServerFinal << true << QString();
        // An extension may follow the signature but not come before it, as a later row shows.
        QTest::newRow("right signature, extension after") << Sha1ServerFinal + ",x=ext" << true << QString();
        // A single character differs and the length is right, so only a comparison of the content
        // finds it.
        QTest::newRow("wrong signature") << QByteArray("v=rmF9pqV8S7suAoZWja4dJRkFsKA=") << false << impostor;
        // These are the first 18 of the 20 right bytes, in valid base64: a comparison over the
        // shorter length would accept them.
        QTest::newRow("signature cut short") << QByteArray("v=rmF9pqV8S7suAoZWja4dJRkF") << false << impostor;
        QTest::newRow("signature not base64")
            << QByteArray("v=rmF9pqV8S7suAoZWja4dJR*FsKQ=") << false << impostor;
        // An empty signature is a beginning of any other, so it too must fail on its length.
        QTest::newRow("empty signature") << QByteArray("v=") << false << impostor;
        QTest::newRow("no v=") << QByteArray() << false << impostor;
        QTest::newRow("other attribute") << QByteArray("x=rmF9pqV8S7suAoZWja4dJRkFsKQ=") << false << impostor;
        QTest::newRow("signature after another attribute") << "x=1," + Sha1ServerFinal << false << impostor;
        // A server that reports an error is quoted, not accused of failing to prove itself.
        QTest::newRow("e=invalid-proof")
            << QByteArray("e=invalid-proof") << false << QStringLiteral("refused the login: invalid-proof");
        QTest::newRow("e= without a reason")
            << QByteArray("e=") << false << QStringLiteral("no reason given");
        // Control and direction characters could garble or reorder the message box.
        QTest::newRow("e= with control characters")
            << QByteArray("e=bad\x01\x1b[31m\xe2\x80\xaething\x7f") << false
            << QStringLiteral("refused the login: bad[31mthing");
    }

    void serverFinal()
    {
        QFETCH(QByteArray, serverFinal);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        ScramClient scram = sha1Client();
        // The verdict needs a completed first step. Comparing the proof here also shows that a
        // failure below comes from the last message.
        QCOMPARE(scram.clientFinal(Sha1ServerFirst), Sha1ClientFinal);
        QCOMPARE(scram.verifyServerFinal(serverFinal), accepted);
        if (accepted) {
            QCOMPARE(scram.error(), QString());
        } else {
            QVERIFY2(scram.error().contains(reason), qPrintable(scram.error()));
            // U+202E in the row above is a format character; 0x01, 0x1b and 0x7f are controls.
            // They must go, while the printable "[31m" between them stays.
            for (const QChar c : scram.error())
                QVERIFY(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format);
        }
    }

    void longServerReasonIsCut()
    {
        ScramClient scram = sha1Client();
        // Without this step the next call would fail for its order and never look at the reason.
        QVERIFY(!scram.clientFinal(Sha1ServerFirst).isEmpty());
        QVERIFY(!scram.verifyServerFinal("e=" + QByteArray(5000, 'x')));
        // A run of 100 is found and one of 101 is not, so the 5000 characters were cut to exactly
        // 100.
        QVERIFY(scram.error().contains(QString(100, u'x')));
        QVERIFY(!scram.error().contains(QString(101, u'x')));
        // Bounds the whole message too, the client's own wording included.
        QVERIFY(scram.error().size() < 300);
    }

    void stepsOutOfOrder()
    {
        {
            ScramClient scram = sha1Client();
            // Even the right signature is refused, because before clientFinal there is nothing to
            // compare it with.
            QVERIFY(!scram.verifyServerFinal(Sha1ServerFinal));
            QVERIFY(scram.error().contains(QStringLiteral("order")));
        }
        {
            ScramClient scram = sha1Client();
            QCOMPARE(scram.clientFinal(Sha1ServerFirst), Sha1ClientFinal);
            // The repeated step does more than fail: it ends the exchange, so the good signature
            // two lines below is refused as well.
            QCOMPARE(scram.clientFinal(Sha1ServerFirst), QByteArray());
            QVERIFY(scram.error().contains(QStringLiteral("order")));
            QVERIFY(!scram.verifyServerFinal(Sha1ServerFinal));
        }
        {
            // One verdict per exchange: a replayed success is not a second one.
            ScramClient scram = sha1Client();
            QCOMPARE(scram.clientFinal(Sha1ServerFirst), Sha1ClientFinal);
            QVERIFY(scram.verifyServerFinal(Sha1ServerFinal));
            QVERIFY(!scram.verifyServerFinal(Sha1ServerFinal));
            QVERIFY(scram.error().contains(QStringLiteral("order")));
        }
    }

    void plainResponse_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ASCII") << QStringLiteral("user") << QStringLiteral("pencil")
                               << nulJoined("user", "pencil");
        // Each umlaut takes two bytes, so "Jörg" is five bytes long and the NULs can't be placed
        // by counting characters.
        QTest::newRow("UTF-8") << QStringLiteral("Jörg") << QStringLiteral("pässwörd")
                               << nulJoined("J\xc3\xb6rg", "p\xc3\xa4ssw\xc3\xb6rd");
        // PLAIN normalises both fields just as SCRAM does, so one account works with either.
        QTest::newRow("normalised") << QStringLiteral("ｕｓｅｒ") << QStringLiteral("pa\u0308ss")
                                    << nulJoined("user", "p\xc3\xa4ss");
        // The second NUL stays even with nothing after it: 1 + 4 + 1 = 6 bytes.
        QTest::newRow("empty password") << QStringLiteral("user") << QString() << nulJoined("user", "");
    }

    void plainResponse()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, bytes);
        QCOMPARE(plainInitialResponse(user, password), bytes);
    }
};

QTEST_GUILESS_MAIN(TestScramClient)
#include "tst_scramclient.moc"
