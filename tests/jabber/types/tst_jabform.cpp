/*
 * Checks the form field kinds, with their mapping to tag names and labels, and the copying of a
 * whole form. Tags are read with kindFromTag or setKindFromTag and written with tagName, and the
 * two directions differ for one kind. A CJabForm takes its fields over through unique_ptr, so the
 * copy test makes sure that copies get fields of their own.
 */
#include <QtTest>

#include "jabber/types/CJabForm.h"

class TestJabForm : public QObject
{
    Q_OBJECT
private slots:
    void kindFromTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("kind");
        QTest::newRow("username") << "username" << 0;
        QTest::newRow("email") << "email" << 6;
        QTest::newRow("zip") << "zip" << 10;
        // The zip kind is read from the tag "zip" but written as "zipcode", and the written form
        // isn't recognised when read. Matching is by exact case, so "Email" is unknown as well.
        QTest::newRow("zipcode") << "zipcode" << -1;
        QTest::newRow("Email") << "Email" << -1;
        QTest::newRow("misc") << "misc" << 14;
        QTest::newRow("key") << "key" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void kindFromTag()
    {
        QFETCH(QString, tag);
        QFETCH(int, kind);
        QCOMPARE(CJabFormField::kindFromTag(tag), kind);

        CJabFormField field;
        // The return value tells whether the tag was known. After an unknown tag, a fresh field
        // has the kind Misc and not -1.
        QCOMPARE(field.setKindFromTag(tag), kind >= 0);
        QCOMPARE(field.kind(), kind >= 0 ? kind : int(CJabFormField::Misc));
    }

    void tagsAndLabels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("label");
        QTest::newRow("nick") << 1 << "nick"
                              << "Nickname";
        QTest::newRow("first") << 4 << "first"
                               << "First Name";
        QTest::newRow("email") << 6 << "email"
                               << "E-mail";
        QTest::newRow("zipcode") << 10 << "zipcode"
                                 << "Zipcode";
        QTest::newRow("url") << 12 << "url"
                             << "URL";
        QTest::newRow("misc") << 14 << "misc"
                              << "Misc";
        QTest::newRow("15") << 15 << ""
                            << "";
        QTest::newRow("-1") << -1 << ""
                            << "";
    }
    void tagsAndLabels()
    {
        QFETCH(int, kind);
        QFETCH(QString, tag);
        QFETCH(QString, label);
        CJabFormField field;
        // setKind stores the number as given, even 15 or -1; such a kind then has an empty tag and
        // an empty label.
        field.setKind(kind);
        QCOMPARE(field.kind(), kind);
        QCOMPARE(field.tagName(), tag);
        QCOMPARE(field.displayName(), label);
    }

    void everyWrittenTagReadsBack()
    {
        for (int kind = 0; kind < CJabFormField::KindCount; ++kind) {
            CJabFormField field;
            field.setKind(kind);
            const int back = CJabFormField::kindFromTag(field.tagName());
            // Zipcode is the one kind whose own tag doesn't read back, so a change to either side
            // of that mapping shows up here.
            QCOMPARE(back, kind == CJabFormField::Zipcode ? -1 : kind);
        }
    }

    void deepCopy()
    {
        auto source = std::make_unique<CJabForm>();
        source->setJid(Jid(QStringLiteral("users.server/search")));
        source->setInstructions(QStringLiteral("Fill in a field"));
        source->setKey(QStringLiteral("k123"));
        const int kinds[] = { CJabFormField::First, CJabFormField::Last, CJabFormField::Email };
        for (int kind : kinds) {
            auto f = std::make_unique<CJabFormField>();
            f->setKind(kind);
            // The value carries the number of its kind, so fields that were swapped or mixed up in
            // copying would be noticed.
            f->setValue(QStringLiteral("v%1").arg(kind));
            source->append(std::move(f));
        }
        // Kept for comparing addresses after the source is gone; it must not be dereferenced then.
        const CJabFormField *original = source->first();

        const CJabForm copy(*source);
        CJabForm assigned;
        // The target starts with a field of its own, so a count of 3 and not 4 proves that
        // assignment replaces the old fields.
        assigned.append(std::make_unique<CJabFormField>());
        assigned = *source;
        // The source is destroyed before the checks, so the copies have to stand on their own
        // fields and strings.
        source.reset();

        const CJabForm *forms[] = { &copy, &assigned };
        // The same checks run on the copy-constructed and the assigned form, so a member added to
        // CJabForm needs its check just once here.
        for (const CJabForm *form : forms) {
            QCOMPARE(form->count(), 3);
            QVERIFY(form->first() != original);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(form->at(i)->kind(), kinds[i]);
                QCOMPARE(form->at(i)->value(), QStringLiteral("v%1").arg(kinds[i]));
            }
            QCOMPARE(form->jid().full(), QStringLiteral("users.server/search"));
            QCOMPARE(form->jid().resource(), QStringLiteral("search"));
            QCOMPARE(form->instructions(), QStringLiteral("Fill in a field"));
            QCOMPARE(form->key(), QStringLiteral("k123"));
        }
    }
};

QTEST_GUILESS_MAIN(TestJabForm)
#include "tst_jabform.moc"
