/*
 * Tests the user-details pages of the settings dialog, from a cached CUserInfo through the widgets
 * and back. A test usually puts an entry in the profile's cache, opens CDlgSettings on it, acts on
 * a page and then compares the cache, the dialog's state or the calls that the fake desktop
 * recorded. The cache has to be filled before the dialog opens, and the answer to a file dialog
 * has to be queued before the click that brings it up. The fixture is shared and is reset before
 * each test.
 */
#include "PagesFixture.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FullDisk.h"

#include "Common/base/Clock.h"
#include "dialogs/CPPAvatar.h"
#include "dialogs/CPPCommonDetails.h"
#include "dialogs/CPPLocation.h"
#include "dialogs/CPPUser.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTreeWidget>

namespace
{

// A picture file of that size; padded after its end to exactly padTo bytes.
QByteArray png(int width, int height, int padTo = -1)
{
    // One flat colour compresses to very little, so the padding decides the length of the file:
    // png(58, 56, 4097) gives exactly 4097 bytes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The default of -1 never exceeds the size, so nothing is added then. A PNG reader stops at
    // the end chunk, which is why the zero bytes after it leave the picture readable.
    if (padTo > bytes.size())
        bytes.append(QByteArray(padTo - bytes.size(), '\0'));
    return bytes;
}

// A picture of random colours, which no encoder makes small.
QByteArray noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The seed depends on the size alone, so a size gives the same picture in every run: 800 x 600
    // is seeded with 6335800.
    QRandomGenerator random(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the path, so that a call can stand directly in answerText(), or a null string when the
// file cannot be opened or written in full. The file closes on return, before the caller uses the
// path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
// instead of stopping the run.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes a QLineEdit or a QComboBox. The second cast is not checked, so a field of another kind in
// the table needs its own branch here and in type().
QString textOf(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->text();
    return qobject_cast<QComboBox *>(field)->currentText();
}

// setEditText() writes into the box's own line edit without choosing an item. It needs an editable
// box, and works on the sex box too, because a read-only line edit refuses the user's typing but
// not a call.
void type(QWidget *field, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setText(text);
    else
        qobject_cast<QComboBox *>(field)->setEditText(text);
}

// Ties one widget to the one CUserInfo member it shows, so that a single test body can serve the
// whole table.
struct FieldRow {
    const char *name;
    // The page that widget has to be called with; the helpers below cast it to that page's class.
    PAGE page;
    // A plain function pointer, so the lambdas in the table must not capture anything; each has
    // its index written into it.
    QWidget *(*widget)(QWidget *page);
    // A pointer to member: info.*row.value reads or writes the detail of this row.
    QString CUserInfo::*value;
};

// The index is the position in the array below, and the Fields table repeats these numbers. A
// field put in the middle shifts the ones after it, so add new ones at the end.
QWidget *common(QWidget *page, int i)
{
    auto *p = qobject_cast<CPPCommonDetails *>(page);
    QWidget *const fields[] = { p->firstNameEdit(), p->lastNameEdit(), p->nickNameEdit(), p->emailEdit(),
        p->homepageEdit(), p->phoneEdit(), p->sexBox(), p->professionBox(), p->hobbiesBox() };
    return fields[i];
}

// The index is the position in edits(): 0 and 1 are the address lines, 2 the city, 5 the country.
// refreshAtOpening() relies on 2 being the city as well.
QWidget *location(QWidget *page, int i)
{
    return qobject_cast<CPPLocation *>(page)->edits().at(i);
}

// Every text field of the two form pages and the detail it shows.
const FieldRow Fields[] = {
    { "First Name", PAGE_COMMON, [](QWidget *p) { return common(p, 0); }, &CUserInfo::FirstName },
    { "Last Name", PAGE_COMMON, [](QWidget *p) { return common(p, 1); }, &CUserInfo::LastName },
    { "NickName", PAGE_COMMON, [](QWidget *p) { return common(p, 2); }, &CUserInfo::NickName },
    { "Email", PAGE_COMMON, [](QWidget *p) { return common(p, 3); }, &CUserInfo::Email },
    { "Homepage", PAGE_COMMON, [](QWidget *p) { return common(p, 4); }, &CUserInfo::Homepage },
    { "Phone", PAGE_COMMON, [](QWidget *p) { return common(p, 5); }, &CUserInfo::Phone },
    { "Sex", PAGE_COMMON, [](QWidget *p) { return common(p, 6); }, &CUserInfo::Sex },
    { "Profession", PAGE_COMMON, [](QWidget *p) { return common(p, 7); }, &CUserInfo::Profession },
    { "Hobbies", PAGE_COMMON, [](QWidget *p) { return common(p, 8); }, &CUserInfo::Hobbies },
    { "Address 1", PAGE_LOCATION, [](QWidget *p) { return location(p, 0); }, &CUserInfo::Addr1 },
    { "Address 2", PAGE_LOCATION, [](QWidget *p) { return location(p, 1); }, &CUserInfo::Addr2 },
    { "City", PAGE_LOCATION, [](QWidget *p) { return location(p, 2); }, &CUserInfo::City },
    { "State", PAGE_LOCATION, [](QWidget *p) { return location(p, 3); }, &CUserInfo::State },
    { "Postal Code", PAGE_LOCATION, [](QWidget *p) { return location(p, 4); }, &CUserInfo::Postal },
    { "Country", PAGE_LOCATION, [](QWidget *p) { return location(p, 5); }, &CUserInfo::Country },
};

// Gives each text its own value, such as "stored City", so that a field wired to the wrong detail
// shows up in a comparison.
CUserInfo filledInfo()
{
    CUserInfo info;
    for (const FieldRow &row : Fields)
        info.*row.value = QStringLiteral("stored ") + QString::fromLatin1(row.name);
    // Replaces "stored Sex" from the loop. It has to differ from "Male", which fields() enters, or
    // that row would make no change.
    info.Sex = QStringLiteral("Female");
    info.birthday = QDate(1990, 5, 4);
    // Exactly the avatar's size and well under its byte limit, so the page has no reason to scale
    // it and it can be compared byte for byte after a save.
    info.avatar = png(58, 56);
    return info;
}

// An address other than PagesFixture::own(), so a dialog opened with it shows the details of a
// contact.
const QString Bob = QStringLiteral("bob@example.org");

} // namespace

class TestDetailsPages : public QObject
{
    Q_OBJECT
private:
    // Qt Test runs init() and cleanup() around every data row, not just every function, so each
    // row starts from a reset fixture.
    PagesFixture f;

    // The fixture's time in the unit of lastUpdate. The desktop's clock is set to the same time,
    // which lets the tests compare stamps for equality.
    quint32 nowSeconds() const { return quint32(PagesFixture::now().toSecsSinceEpoch()); }

    // Stores the entry as if it was fetched that many seconds ago.
    void cache(const QString &address, const CUserInfo &info, int age = 0)
    {
        // The entry is stored while the clock stands age seconds back, and the clock is put right
        // at once, so that whatever runs next sees the entry as that old.
        f.desktop().setNow(PagesFixture::now().addSecs(-age));
        f.profile.userDetails.set(address, info);
        f.desktop().setNow(PagesFixture::now());
    }

    // Reads the profile's cache, not the dialog, so it shows what was really saved.
    CUserInfo cached(const QString &address) { return f.profile.userDetails.get(address); }

private slots:
    void initTestCase() { f.setUpProgram(); }
    void init()
    {
        failOnQtWarnings();
        f.reset();
    }
    void cleanup() { f.tearDown(); }

    void fields_data()
    {
        // The column holds an index into Fields. The loop runs over the table's size, so a new row
        // there is tested without a change here.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Fields)); ++i)
            QTest::newRow(Fields[i].name) << i;
    }
    // Each field shows its detail; an edit is saved at OK and marks the own
    // details as changed, the other details staying as they were.
    void fields()
    {
        QFETCH(int, row);
        const FieldRow &r = Fields[row];
        // Stored 1000 seconds back, so that a stamp equal to the present time further down can
        // only come from the save.
        cache(PagesFixture::own(), filledInfo(), 1000);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        QWidget *page = f.page<QWidget>(dialog, r.page);
        QWidget *field = r.widget(page);
        QCOMPARE(textOf(field), filledInfo().*r.value);
        QVERIFY(field->isEnabled());
        // "Male" differs from every text in filledInfo(), so each row makes a real change, and it
        // suits the sex box as well as the free text fields.
        type(field, QStringLiteral("Male"));
        dialog->OnOK();
        CUserInfo expected = filledInfo();
        expected.*r.value = QStringLiteral("Male");
        const CUserInfo saved = cached(PagesFixture::own());
        QCOMPARE(saved.*r.value, QStringLiteral("Male"));
        QCOMPARE(saved.lastUpdate, nowSeconds());
        // The stamp was checked above and is copied over, so that the comparison of whole entries
        // covers the other details: an edit of one field must not touch them.
        expected.lastUpdate = saved.lastUpdate;
        QVERIFY(saved == expected);
        QVERIFY(f.profile.detailsModified);
    }

    void commonPageChoices()
    {
        CUserInfo info;
        info.Profession = QStringLiteral("Lion tamer"); // not one of the items
        // The box has to show a stored profession that its list lacks, and the list must not grow
        // by it: the count stays at 20.
        cache(PagesFixture::own(), info);
        auto *page = f.page<CPPCommonDetails>(f.open(CDlgSettings::ModeUserDetails), PAGE_COMMON);
        QCOMPARE(page->professionBox()->count(), 20);
        QCOMPARE(page->professionBox()->itemText(0), QStringLiteral("Accounting/Finance"));
        QCOMPARE(page->professionBox()->itemText(19), QStringLiteral("Unemployed/between jobs"));
        QCOMPARE(page->professionBox()->currentText(), QStringLiteral("Lion tamer"));
        QCOMPARE(page->sexBox()->count(), 2);
        // The line edit is there but takes no typing, so the user can only choose between the two
        // items.
        QVERIFY(page->sexBox()->lineEdit()->isReadOnly());
        QCOMPARE(page->hobbiesBox()->count(), 0);
        // The details name no sex, and the box must then show none instead of falling back on its
        // first item.
        QCOMPARE(page->sexBox()->currentText(), QString());
    }

    // An unknown birthday stays unknown; a chosen one is saved and marks.
    void birthday()
    {
        cache(PagesFixture::own(), CUserInfo());
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        auto *page = f.page<CPPCommonDetails>(dialog, PAGE_COMMON);
        // A QDateEdit shows a date even when none was set, so a page that merely read it back
        // would turn an unknown birthday into a real one. Taking over the widgets without an edit
        // must change neither the cache nor the modified state.
        page->UpdateData(true);
        QVERIFY(cached(PagesFixture::own()).birthday.isNull());
        QVERIFY(!dialog->isModified());
        // A leap day, which exists in 1984 and must survive the way into the cache and back into a
        // second dialog.
        page->birthdayEdit()->setDate(QDate(1984, 2, 29));
        dialog->OnOK();
        QCOMPARE(cached(PagesFixture::own()).birthday, QDate(1984, 2, 29));
        QVERIFY(f.profile.detailsModified);

        CDlgSettings *again = f.open(CDlgSettings::ModeUserDetails);
        QCOMPARE(f.page<CPPCommonDetails>(again, PAGE_COMMON)->birthdayEdit()->date(), QDate(1984, 2, 29));
    }

    // OK without a change stores the entries anew but leaves the details
    // unpublished.
    void unchangedOk()
    {
        CUserInfo info = filledInfo();
        // Left unknown on purpose: an OK without an edit must not store the date that the date
        // field happens to show.
        info.birthday = QDate();
        cache(PagesFixture::own(), info, 5000);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        // Shows the form pages first, so that OK runs with pages that were really opened and had
        // their chance to alter a value.
        for (PAGE id : { PAGE_COMMON, PAGE_LOCATION, PAGE_AVATAR })
            dialog->SetPage(id);
        dialog->OnOK();
        const CUserInfo saved = cached(PagesFixture::own());
        // The stamp moves from 5000 seconds ago to the present although nothing was edited; the
        // comparison after it leaves the stamp out and covers the rest.
        QCOMPARE(saved.lastUpdate, nowSeconds());
        info.lastUpdate = saved.lastUpdate;
        QVERIFY(saved == info);
        QVERIFY(!f.profile.detailsModified);
    }

    void ages_data()
    {
        QTest::addColumn<QDate>("birthday");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("age");
        // From 1990 to 2024 are 34 years, less one while the birthday is still to come: 33 on 14
        // June, 34 from 15 June on.
        const QDate born(1990, 6, 15);
        QTest::newRow("day before") << born << QDate(2024, 6, 14) << 33;
        QTest::newRow("birthday") << born << QDate(2024, 6, 15) << 34;
        QTest::newRow("day after") << born << QDate(2024, 6, 16) << 34;
        QTest::newRow("earlier month") << born << QDate(2024, 5, 30) << 33;
        QTest::newRow("later month") << born << QDate(2024, 7, 1) << 34;
        // 2023 has no 29 February, so the year is completed on 1 March: 22 on the day before, 23
        // then.
        QTest::newRow("29 Feb, 28 Feb") << QDate(2000, 2, 29) << QDate(2023, 2, 28) << 22;
        QTest::newRow("29 Feb, 1 Mar") << QDate(2000, 2, 29) << QDate(2023, 3, 1) << 23;
        QTest::newRow("born today") << QDate(2024, 6, 15) << QDate(2024, 6, 15) << 0;
        // Plain subtraction would give -6 here. A birthday in the future counts as 0, as does an
        // unknown one.
        QTest::newRow("in the future") << QDate(2030, 1, 1) << QDate(2024, 6, 15) << 0;
        QTest::newRow("unknown") << QDate() << QDate(2024, 6, 15) << 0;
    }
    void ages()
    {
        QFETCH(QDate, birthday);
        QFETCH(QDate, today);
        QTEST(CPPUser::ageOn(birthday, today), "age");
    }

    void summary_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Bob"
                               << "bobby"
                               << "<b>First Name</b> Bob<br>\n<b>Last Name</b> Builder<br>\n"
                                  "<b>Nickname</b> bobby<br>\n<b>Email</b> b@x.org<br>\n<b>Age</b> 34\n";
        // The label shows rich text, so a published name holding an image tag must arrive escaped,
        // or the label would try to load that file.
        QTest::newRow("markup") << "<img src=\"/etc/x.png\">"
                                << "a&b"
                                << "<b>First Name</b> &lt;img src=&quot;/etc/x.png&quot;&gt;<br>\n"
                                   "<b>Last Name</b> Builder<br>\n<b>Nickname</b> a&amp;b<br>\n"
                                   "<b>Email</b> b@x.org<br>\n<b>Age</b> 34\n";
        // A chain of QString::arg() calls looks at inserted text again: the first name "%1" would
        // be replaced by the last name. Both values have to come out as they were typed.
        QTest::newRow("marker in a value")
            << "%1"
            << "%2"
            << "<b>First Name</b> %1<br>\n<b>Last Name</b> Builder<br>\n"
               "<b>Nickname</b> %2<br>\n<b>Email</b> b@x.org<br>\n<b>Age</b> 34\n";
    }
    // Each marker takes its own value, and what the user published is shown
    // as text.
    void summary()
    {
        QFETCH(QString, first);
        QFETCH(QString, nick);
        CUserInfo info;
        info.FirstName = first;
        info.LastName = QStringLiteral("Builder");
        info.NickName = nick;
        info.Email = QStringLiteral("b@x.org");
        // The expected texts say 34, which holds while PagesFixture::now() lies between 15 June
        // 2024 and 14 June 2025.
        info.birthday = QDate(1990, 6, 15);
        info.avatar = png(58, 56);
        cache(Bob, info);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails, Bob);
        // No page is chosen here, so this also checks that the dialog opens on the summary page.
        auto *page = qobject_cast<CPPUser *>(dialog->currentPage());
        QVERIFY(page);
        QTEST(page->summaryLabel()->text(), "expected");
        QCOMPARE(page->summaryLabel()->textFormat(), Qt::RichText);
        QCOMPARE(page->pictureLabel()->pixmap().size(), QSize(58, 56));
    }

    void refreshAtOpening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("age"); // seconds since the fetch; -1 never fetched
        QTest::addColumn<bool>("asks");
        // The two ages lie on either side of a day of 86400 seconds: 86000 is still fresh, 86401
        // is not.
        QTest::newRow("contact, fresh") << Bob << 86000 << false;
        QTest::newRow("contact, stale") << Bob << 86401 << true;
        QTest::newRow("contact, never fetched") << Bob << -1 << true;
        // The own address in other capitals and with a resource still counts as the own one. At
        // 90000 seconds a contact's entry would be asked for.
        QTest::newRow("own, stale, server's spelling") << "Alice@Example.ORG/home" << 90000 << false;
    }
    // Another user's stale details are asked for once, right after opening;
    // the tree stays off until they arrive, and then every page shows them.
    void refreshAtOpening()
    {
        QFETCH(QString, name);
        QFETCH(int, age);
        QFETCH(bool, asks);
        CUserInfo info;
        info.FirstName = QStringLiteral("Old");
        info.City = QStringLiteral("Oldtown");
        if (age >= 0)
            cache(name, info, age);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails, name);
        // Visits each page, so that all four exist when the new details arrive, and ends on the
        // summary page, which currentPage() must return below.
        for (PAGE id : { PAGE_COMMON, PAGE_LOCATION, PAGE_AVATAR, PAGE_USER_DETAILS })
            dialog->SetPage(id);
        // Attached only after opening, so the request has to come later from the event loop; one
        // sent within open() would be missed.
        QSignalSpy asked(dialog, &CDlgSettings::aUserUpdate);
        auto *user = qobject_cast<CPPUser *>(dialog->currentPage());
        QVERIFY(user);
        if (asks)
            QTRY_COMPARE(asked.count(), 1);
        // Gives a second or an unwanted request the chance to show before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(asked.count(), asks ? 1 : 0);
        if (asks)
            QCOMPARE(asked.first().first().toString(), name);
        QCOMPARE(dialog->pageTree()->isEnabled(), !asks);
        QCOMPARE(user->updateButton()->isEnabled(), !asks);
        if (!asks)
            return;

        auto *common = qobject_cast<CPPCommonDetails *>(dialog->page(PAGE_COMMON));
        // Stands for text left in a field; the arriving details must replace it.
        common->firstNameEdit()->setText(QStringLiteral("unsaved"));
        info.FirstName = QStringLiteral("New");
        info.City = QStringLiteral("Newtown");
        info.avatar = png(58, 56);
        // UserUpdateFinished() carries no data, so the new entry has to be in the cache before the
        // call for the pages to pick it up.
        cache(name, info);
        dialog->UserUpdateFinished();
        QVERIFY(dialog->pageTree()->isEnabled());
        QVERIFY(user->updateButton()->isEnabled());
        QVERIFY(user->summaryLabel()->text().contains(QStringLiteral("</b> New<br>")));
        QCOMPARE(common->firstNameEdit()->text(), QStringLiteral("New"));
        QCOMPARE(qobject_cast<CPPLocation *>(dialog->page(PAGE_LOCATION))->edits().at(2)->text(),
            QStringLiteral("Newtown"));
        QCOMPARE(qobject_cast<CPPAvatar *>(dialog->page(PAGE_AVATAR))->avatar(), info.avatar);
        QCoreApplication::processEvents();
        QCOMPARE(asked.count(), 1);
    }

    // A contact's details can be looked at, copied out and refreshed, never
    // changed.
    void contactReadOnly()
    {
        const CUserInfo info = filledInfo();
        cache(Bob, info);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails, Bob);
        for (PAGE id : { PAGE_COMMON, PAGE_LOCATION, PAGE_AVATAR }) {
            QWidget *page = f.page<QWidget>(dialog, id);
            for (QWidget *field : page->findChildren<QWidget *>()) {
                if (qobject_cast<QLineEdit *>(field) && qobject_cast<QComboBox *>(field->parent()))
                    continue; // a combo box's own line edit follows its box
                // The line edit inside a date field is checked as well and passes along with it,
                // because a child of a disabled widget is disabled too.
                if (qobject_cast<QLineEdit *>(field) || qobject_cast<QComboBox *>(field)
                    || qobject_cast<QDateEdit *>(field))
                    QVERIFY2(!field->isEnabled(), qPrintable(field->metaObject()->className()));
            }
        }
        auto *avatar = qobject_cast<CPPAvatar *>(dialog->page(PAGE_AVATAR));
        QVERIFY(!avatar->setButton()->isEnabled());
        QVERIFY(!avatar->noAvatarButton()->isEnabled());
        // Copying changes nothing in the details, so it stays open to the user while the other two
        // buttons are off.
        QVERIFY(avatar->copyButton()->isEnabled());
        QVERIFY(!dialog->okButton()->isEnabled());

        const QString target = f.homePath(QStringLiteral("bob.png"));
        // Queued before the click, because the file is asked for while the click is handled. The
        // last call being the file dialog also shows that no error box followed.
        f.desktop().answerText(target);
        avatar->copyButton()->click();
        QCOMPARE(f.desktop().lastCall().kind, FakeDesktop::Kind::SaveFile);
        QCOMPARE(f.desktop().lastCall().caption, QStringLiteral("Save Avatar"));
        QCOMPARE(f.desktop().lastCall().filter, QStringLiteral("All (*)"));
        // The copy holds the stored bytes themselves, not a picture encoded anew.
        QCOMPARE(readFile(target), info.avatar);

        dialog->SetPage(PAGE_USER_DETAILS);
        auto *user = qobject_cast<CPPUser *>(dialog->currentPage());
        QSignalSpy asked(dialog, &CDlgSettings::aUserUpdate);
        // Bob's entry was stored just now, so opening asked for nothing and the one request comes
        // from this click. It turns off the button and the tree, as a request at opening does.
        user->updateButton()->click();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toString(), Bob);
        QVERIFY(!user->updateButton()->isEnabled());
        QVERIFY(!dialog->pageTree()->isEnabled());
    }

    void avatarLimits_data()
    {
        QTest::addColumn<QByteArray>("file");
        // "as is", "scaled" (a 58 x 56 picture made of it), or the refusal.
        QTest::addColumn<QString>("outcome");
        // Only a picture of exactly 58 x 56 and at most 4096 bytes is kept untouched; one byte or
        // one row more leads to scaling.
        QTest::newRow("58 x 56, 4096 bytes") << png(58, 56, 4096) << "as is";
        QTest::newRow("58 x 56, small") << png(58, 56) << "as is";
        QTest::newRow("58 x 56, 4097 bytes") << png(58, 56, 4097) << "scaled";
        QTest::newRow("58 x 57") << png(58, 57) << "scaled";
        QTest::newRow("a photograph") << noise(800, 600) << "scaled";
        // One side longer than the avatar's is enough for scaling: 300 x 50 is too low but wide,
        // 40 x 500 too narrow but tall. 57 x 55 falls short on both sides and is refused.
        QTest::newRow("a wide banner") << png(300, 50) << "scaled";
        QTest::newRow("a tall strip") << noise(40, 500) << "scaled";
        QTest::newRow("57 x 55") << png(57, 55) << "The avatar must be 58x56 pixels";
        QTest::newRow("an icon") << png(16, 16) << "The avatar must be 58x56 pixels";
        QTest::newRow("not an image") << QByteArray("GIF89a? no") << "The avatar must be 58x56 pixels";
        // 1048576 bytes are within the bound of a file, so this one is refused for its content.
        // The row after it is one byte past the bound and gets the message about size instead.
        QTest::newRow("a large file of no picture")
            << QByteArray(1 << 20, 'x') << "The avatar must be 58x56 pixels";
        QTest::newRow("past the bound of a file")
            << QByteArray(CPPAvatar::MaxFileBytes + 1, 'x') << "The picture file is too large.";
        QTest::newRow("empty file") << QByteArray() << "The avatar must be 58x56 pixels";
    }
    // A picture of the avatar's size and bound is taken as it is, a larger
    // one scaled into it; after a refusal the old one stays and is what OK
    // stores.
    void avatarLimits()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, outcome);
        const bool refused = outcome != QLatin1String("as is") && outcome != QLatin1String("scaled");
        CUserInfo info;
        info.avatar = png(58, 56);
        info.avatar.append("old"); // still a picture, told apart by its end
        cache(PagesFixture::own(), info);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        auto *page = f.page<CPPAvatar>(dialog, PAGE_AVATAR);
        QCOMPARE(page->pictureLabel()->pixmap().size(), QSize(58, 56));

        // The picture goes through a real file, so the page's own reading and its size check take
        // part.
        f.desktop().answerText(writeFile(f.homePath(QStringLiteral("avatar.png")), file));
        page->setButton()->click();
        const QList<FakeDesktop::Call> calls = f.desktop().takeCalls();
        QCOMPARE(calls.first().kind, FakeDesktop::Kind::OpenFile);
        QCOMPARE(calls.first().caption, QStringLiteral("Choose file"));
        QCOMPARE(calls.first().filter, QStringLiteral("Image files (*.png *.jpg *.gif)"));
        QCOMPARE(calls.first().initial, QDir::homePath());
        // A refusal adds one error box after the file dialog and leaves the page's avatar alone;
        // an accepted picture brings up no second box.
        if (refused) {
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls.last().icon, Dialogs::Icon::Critical);
            QCOMPARE(calls.last().caption, QStringLiteral("Error"));
            QCOMPARE(calls.last().text, outcome);
            QCOMPARE(page->avatar(), info.avatar);
        } else {
            QCOMPARE(calls.size(), 1);
            if (outcome == QLatin1String("as is")) {
                QCOMPARE(page->avatar(), file);
            } else {
                QVERIFY(page->avatar() != file);
                QVERIFY(page->avatar().size() <= CPPAvatar::MaxBytes);
                const QImage made = QImage::fromData(page->avatar());
                QCOMPARE(made.size(), QSize(58, 56));
                // The picture fills the avatar along its longer side.
                const QImage source = QImage::fromData(file);
                // Compares the proportions by cross-multiplying, without division. For 300 x 50,
                // 16800 >= 2900 means wide, so the middle of the left edge is looked at; for 40 x
                // 500, 2240 < 29000 means tall, so the middle of the top edge.
                const bool wide = source.width() * 56 >= source.height() * 58;
                const QPoint edge = wide ? QPoint(0, 28) : QPoint(29, 0);
                // A transparent pixel here would mean a margin on the side that should be filled.
                // A picture in a format without alpha cannot show that and passes.
                QVERIFY(qAlpha(made.pixel(edge)) > 0 || made.format() == QImage::Format_RGB32);
            }
            QCOMPARE(page->pictureLabel()->pixmap().size(), QSize(58, 56));
        }
        dialog->OnOK();
        // After a refusal the stored avatar must still end in "old", which shows that it was
        // neither replaced nor encoded again.
        QCOMPARE(cached(PagesFixture::own()).avatar, refused ? info.avatar : page->avatar());
        QCOMPARE(f.profile.detailsModified, !refused);
    }

    void avatarBrowseCancelled()
    {
        cache(PagesFixture::own(), filledInfo());
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        auto *page = f.page<CPPAvatar>(dialog, PAGE_AVATAR);
        f.desktop().answerCancel();
        page->setButton()->click();
        // The file dialog is the only call: a cancelled choice is no error and brings up no box.
        QCOMPARE(f.desktop().calls.size(), 1);
        QCOMPARE(page->avatar(), filledInfo().avatar);
        QVERIFY(!dialog->isModified());
    }

    // "No Avatar" empties the page; the copy still writes the stored one.
    void noAvatar()
    {
        const CUserInfo info = filledInfo();
        cache(PagesFixture::own(), info);
        CDlgSettings *dialog = f.open(CDlgSettings::ModeUserDetails);
        auto *page = f.page<CPPAvatar>(dialog, PAGE_AVATAR);
        page->noAvatarButton()->click();
        QVERIFY(page->pictureLabel()->pixmap().isNull());
        QVERIFY(page->avatar().isEmpty());

        const QString target = f.homePath(QStringLiteral("copy.png"));
        f.desktop().answerText(target);
        // Nothing is saved before OK, so the stored picture is still there to copy although the
        // page shows none.
        page->copyButton()->click();
        QCOMPARE(readFile(target), info.avatar);

        dialog->OnOK();
        QVERIFY(cached(PagesFixture::own()).avatar.isEmpty());
        QVERIFY(f.profile.detailsModified);
    }

    void copyAvatarFails()
    {
        cache(PagesFixture::own(), filledInfo());
        auto *page = f.page<CPPAvatar>(f.open(CDlgSettings::ModeUserDetails), PAGE_AVATAR);
        // The folder does not exist, so the file cannot be opened. The copy has to report that and
        // must not create the path.
        f.desktop().answerText(f.homePath(QStringLiteral("no/such/folder/a.png")));
        page->copyButton()->click();
        QCOMPARE(f.desktop().lastCall().icon, Dialogs::Icon::Critical);
        QCOMPARE(f.desktop().lastCall().caption, QStringLiteral("Error"));
        QVERIFY(!QFile::exists(f.homePath(QStringLiteral("no/such/folder/a.png"))));
    }

    // A copy that does not fit on the disk leaves the file there whole and
    // says why.
    void copyAvatarOnAFullDisk()
    {
        cache(PagesFixture::own(), filledInfo());
        auto *page = f.page<CPPAvatar>(f.open(CDlgSettings::ModeUserDetails), PAGE_AVATAR);
        const QString target = writeFile(f.homePath(QStringLiteral("kept.png")), "the old picture");
        f.desktop().answerText(target);
        {
            // Room for one byte less than the avatar, so the write starts well and fails only at
            // its end. The block keeps the limit to the click alone.
            FullDisk full(filledInfo().avatar.size() - 1);
            QVERIFY(full.isActive());
            page->copyButton()->click();
        }
        QCOMPARE(f.desktop().lastCall().icon, Dialogs::Icon::Critical);
        // Only the start is compared, because the reason after the colon depends on the system.
        QVERIFY(f.desktop().lastCall().text.startsWith(
            QLatin1String("The avatar could not be written to the file:")));
        // The old content can survive only if the copy does not truncate the target before the new
        // bytes are completely written.
        QCOMPARE(readFile(target), QByteArray("the old picture"));
    }

    // The own details are part of the preferences too, and looking at them
    // there adds nothing to the cache.
    void detailsInPreferences()
    {
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        for (PAGE id : { PAGE_USER_DETAILS, PAGE_COMMON, PAGE_LOCATION, PAGE_AVATAR })
            QVERIFY(f.page<QWidget>(dialog, id));
        // Nothing was cached in this test, so a count of 0 means that building the pages for the
        // own address stored no empty entry.
        QCOMPARE(f.profile.userDetails.count(), 0);
        // Becomes null when the dialog is destroyed. That may happen only after the click returns,
        // hence the waiting check; the count is then taken again, so that closing is covered too.
        QPointer<CDlgSettings> alive(dialog);
        dialog->cancelButton()->click();
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(f.profile.userDetails.count(), 0);
    }
};

QTEST_MAIN(TestDetailsPages)
#include "tst_detailspages.moc"
