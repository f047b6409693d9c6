/*
 * Checks the task tree built from CJTask: how ids are given out, which task gets a stanza, how a
 * finished task is reported, what is logged, and when tasks are deleted. Apart from the last test,
 * which uses a bare CDevIO, each test builds its own TaskTestRoot, hangs tasks under its root as
 * needed, and sends through go() or feeds stanzas in with inject() or dispatch(). A fresh tree
 * starts its ids at aabcd, so expected ids follow from the order of creation. Log lines land in
 * one shared capture object that init() empties and installs before every test.
 */
#include <QtTest>

#include "Common/base/DebugLog.h"
#include "jabber/StanzaHelpers.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// Takes every stanza with the given element name.
class ListenerTask : public CJTask
{
    Q_OBJECT
public:
    ListenerTask(CJTask *parent, const QString &accepts)
        : CJTask(parent)
        , m_accepts(accepts)
    {
    }
    bool take(const QDomElement &stanza) override
    {
        if (stanza.tagName() != m_accepts)
            return false;
        // A stanza without an id is recorded as an empty string, so the length of the list equals
        // the number of stanzas accepted.
        taken += stanza.attribute(QStringLiteral("id"));
        return true;
    }
    QStringList taken;

private:
    QString m_accepts;
};

// Asks `to` for its version and finishes on the reply.
class RequestTask : public CJTask
{
    Q_OBJECT
public:
    // An empty `to` stands for a request without an addressee. take() hands that empty address to
    // isReply(), and the rows of replySender_data() show which senders still pass.
    explicit RequestTask(CJTask *parent, const QString &to = QString())
        : CJTask(parent)
        , m_to(to)
    {
    }
    void go() override
    {
        // The task's own id becomes the id of the iq, which ties the reply to this task: the first
        // task in a tree sends aabcd and waits for aabcd.
        QDomElement iq = newIqElement(doc(), QStringLiteral("get"), m_to, id());
        QDomElement query = doc().createElement(QStringLiteral("query"));
        // createElement() gives an element without a namespace, so the namespace is written as a
        // plain attribute.
        query.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:iq:version"));
        iq.appendChild(query);
        send(iq);
    }
    bool take(const QDomElement &stanza) override
    {
        // Returning false leaves the stanza to the tasks that come after this one, and the request
        // goes on waiting.
        if (!isReply(stanza, m_to))
            return false;
        if (stanza.attribute(QStringLiteral("type")) == QLatin1String("result")) {
            finish(true);
        } else {
            // The error text has to be in place before finish(), because slots connected to
            // finished() run inside that call and may read errorText().
            setError(readError(stanza));
            finish(false);
        }
        // By now a slot may have called deleteLater() on this task; the object still exists here,
        // as deletion waits for the event loop.
        return true;
    }

private:
    QString m_to;
};

// Sends whatever stanza it is given.
class SenderTask : public CJTask
{
    Q_OBJECT
public:
    using CJTask::CJTask;
    // Copies of a QDomElement share their nodes, so a change made to them for the log would also
    // show up in what is sent. secretsMasked() checks for exactly that.
    QDomElement stanza;
    void go() override { send(stanza); }
};

// Survives the end of a connection, like the request queue.
class KeptTask : public CJTask
{
    Q_OBJECT
public:
    using CJTask::CJTask;
    // CJTask is disposable and not persistent by default, as baseTask() checks. With both answers
    // reversed, this task stays in the tree when dropDisposable() runs.
    bool isDisposable() const override { return false; }
    bool isPersistent() const override { return true; }
};

// On its first stanza, adds a presence listener and deletes a sibling
// outright, then lets the stanza pass on.
class MeddlingTask : public CJTask
{
    Q_OBJECT
public:
    using CJTask::CJTask;
    // QPointer turns null when its object is deleted, so the test can see that the victim is gone
    // without touching freed memory.
    QPointer<CJTask> victim;
    QPointer<ListenerTask> spawned;
    bool take(const QDomElement &) override
    {
        // spawned doubles as the flag that the meddling is done. The new listener goes under the
        // same parent and the sibling is destroyed with plain delete, so both changes hit the
        // parent's children while the stanza is still being offered to them.
        if (!spawned) {
            spawned = new ListenerTask(parentTask(), QStringLiteral("presence"));
            delete victim.data();
        }
        return false;
    }
};

struct LogLine {
    int source;
    QString text;
};

// Keeps log lines in memory and lets a test switch off single sources. AddLine() does no filtering
// of its own, so an unwanted source stays out of the list only if the caller asks wantsLines()
// first.
class LogCapture : public CDebugSink
{
public:
    void AddLine(int source, const QString &text, const QString &) override
    {
        lines.append({ source, text });
    }
    bool wantsLines(int source) const override { return !unwanted.contains(source); }
    QList<LogLine> lines;
    // Empty means that every source is wanted; init() restores that state.
    QList<int> unwanted;
};

} // namespace

class TestCJTask : public QObject
{
    Q_OBJECT
private slots:
    // Both lists are emptied before the sink is installed, so neither lines nor a source filter
    // left by one test can affect the next.
    void init()
    {
        m_log.lines.clear();
        m_log.unwanted.clear();
        setDebugSink(&m_log);
    }
    // Takes the sink away so that no log line reaches m_log between tests or after the test object
    // is gone.
    void cleanup() { setDebugSink(nullptr); }

    void ids()
    {
        TaskTestRoot t;
        QVERIFY(t.root()->id().isEmpty());
        QVERIFY(t.root()->isRoot());
        QStringList ids;
        for (int i = 0; i < 5; ++i)
            ids += (new CJTask(t.root()))->id();
        // The third and fourth characters count up in hexadecimal while the others stay put: bc,
        // bd, be, bf, then a carry to c0. The next task gets c1, hence aac1d below.
        QCOMPARE(ids, (QStringList { "aabcd", "aabdd", "aabed", "aabfd", "aac0d" }));

        // Ids are never reused, not even after the tree is dropped.
        t.io().dropDisposable();
        // Deletion is deferred, so the check has to run the event loop until the five tasks are
        // gone.
        QTRY_VERIFY(t.root()->children().isEmpty());
        QCOMPARE((new CJTask(t.root()))->id(), QStringLiteral("aac1d"));
    }

    // Stanzas are offered depth first in the order of creation. The first message listener keeps
    // m1 from the second, and the listener inside the container gets p1 ahead of `later`, although
    // it sits one level deeper.
    void firstTakerInCreationOrder()
    {
        TaskTestRoot t;
        auto *first = new ListenerTask(t.root(), QStringLiteral("message"));
        auto *second = new ListenerTask(t.root(), QStringLiteral("message"));
        auto *container = new CJTask(t.root());
        auto *nested = new ListenerTask(container, QStringLiteral("presence"));
        auto *later = new ListenerTask(t.root(), QStringLiteral("presence"));

        QVERIFY(t.inject(QStringLiteral("<message id='m1'/>")));
        QVERIFY(t.inject(QStringLiteral("<presence id='p1'/>")));
        QCOMPARE(first->taken, QStringList { "m1" });
        QVERIFY(second->taken.isEmpty());
        QCOMPARE(nested->taken, QStringList { "p1" });
        QVERIFY(later->taken.isEmpty());

        // dispatch() reports whether a task took the stanza. inject() cannot stand in here, since
        // it also returns true for stanzas that no task takes, as in wrongIdNotTaken().
        QVERIFY(!t.io().dispatch(t.parseStanza(QStringLiteral("<iq id='x'/>"))));
    }

    void untakenStanzaOnlyLogged()
    {
        TaskTestRoot t;
        new ListenerTask(t.root(), QStringLiteral("message"));
        // Drops whatever was logged while the tree was set up, so the count below covers the
        // stanza alone.
        m_log.lines.clear();
        // An answer nobody waits for; a question would get an error back.
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='q1'/>")));
        QCOMPARE(m_log.lines.size(), 1);
        QCOMPARE(m_log.lines.at(0).source, int(DebugXml));
        QVERIFY(m_log.lines.at(0).text.startsWith(QLatin1String("CDevIO: incoming: [\n")));
        t.expectNoPacket();
    }

    // A stanza is turned into text only while its source's lines are kept.
    void stanzasAreDumpedOnlyForAWantedSource()
    {
        TaskTestRoot t;
        // Only the source of incoming stanzas is switched off. Outgoing ones are logged under
        // DebugProtocol, so the message sent afterwards still yields its single line.
        m_log.unwanted = { int(DebugXml) };
        m_log.lines.clear();
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='q1'/>")));
        QVERIFY(m_log.lines.isEmpty());
        t.io().outgoing(t.parseStanza(QStringLiteral("<message to='a@b'/>")));
        QCOMPARE(m_log.lines.size(), 1);
        QCOMPARE(m_log.lines.at(0).source, int(DebugProtocol));
        QVERIFY(m_log.lines.at(0).text.startsWith(QLatin1String("CDevIO: outgoing: [\n")));
    }

    void requestRoundTrip()
    {
        TaskTestRoot t;
        auto *request = new RequestTask(t.root(), QStringLiteral("bot@service.example"));
        QSignalSpy finished(request, &CJTask::finished);
        QSignalSpy childFinished(t.root(), &CJTask::childFinished);
        request->go();
        t.expect(QStringLiteral("<iq type='get' to='bot@service.example' id='aabcd'>"
                                "<query xmlns='jabber:iq:version'/></iq>"));
        QVERIFY(!request->isDone());

        // The sender carries a resource that the request's address lacks, and the reply still
        // counts as coming from the addressee.
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd' from='bot@service.example/x'/>")));
        QVERIFY(request->isDone());
        QVERIFY(request->success());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(childFinished.size(), 1);
        // A direct child of the root is listed in doneTasks() alone; deeperTaskReportsAnyDone()
        // covers the other list.
        QCOMPARE(t.doneTasks().size(), 1);
        QCOMPARE(t.doneTasks().at(0).data(), request);
        QVERIFY(t.anyDoneTasks().isEmpty());

        // Finished tasks stay until their owner deletes them.
        QCoreApplication::processEvents();
        QCOMPARE(t.root()->findById(QStringLiteral("aabcd")), request);
    }

    void errorReply()
    {
        TaskTestRoot t;
        auto *request = new RequestTask(t.root());
        request->go();
        QVERIFY(t.inject(QStringLiteral("<iq type='error' id='aabcd'><error code='503'>"
                                        "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                        "</error></iq>")));
        QVERIFY(request->isDone());
        QVERIFY(!request->success());
        // The error holds a condition but no text of its own, so the message is a ready sentence
        // rather than something the server wrote.
        QCOMPARE(request->errorText(), QStringLiteral("The service is not available."));
    }

    void deeperTaskReportsAnyDone()
    {
        TaskTestRoot t;
        auto *container = new CJTask(t.root());
        auto *request = new RequestTask(container);
        QSignalSpy containerFinished(container, &CJTask::childFinished);
        request->go();
        // The container was created first and used up aabcd, so the request sends and awaits
        // aabdd.
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabdd'/>")));
        QVERIFY(t.doneTasks().isEmpty());
        QCOMPARE(t.anyDoneTasks().size(), 1);
        QCOMPARE(t.anyDoneTasks().at(0).data(), request);
        QCOMPARE(containerFinished.size(), 1);
        QCOMPARE(containerFinished.at(0).at(0).value<CJTask *>(), request);
        // The container is told of its child's end through childFinished(), but that does not
        // finish the container itself.
        QVERIFY(!container->isDone());
    }

    void replySender_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no sender") << ""
                                   << "" << true;
        QTest::newRow("the addressee") << "bot@service.example"
                                       << "bot@service.example" << true;
        QTest::newRow("addressee, other case and resource") << "bot@service.example"
                                                            << "Bot@Service.EXAMPLE/res" << true;
        QTest::newRow("own bare") << ""
                                  << "tester@home.example" << true;
        QTest::newRow("own other resource") << "bot@service.example"
                                            << "Tester@home.example/Work" << true;
        QTest::newRow("own domain") << ""
                                    << "home.example" << true;
        QTest::newRow("stream host") << ""
                                     << "xmpp.home.example" << true;
        QTest::newRow("stranger") << "bot@service.example"
                                  << "mallory@evil.example" << false;
        QTest::newRow("stranger, no addressee") << ""
                                                << "mallory@evil.example" << false;
        QTest::newRow("other user of own domain") << ""
                                                  << "other@home.example" << false;
        QTest::newRow("component of own domain") << ""
                                                 << "conference.home.example" << false;
        QTest::newRow("addressee's domain only") << "bot@service.example"
                                                 << "service.example" << false;
    }
    void replySender()
    {
        QFETCH(QString, to);
        QFETCH(QString, from);
        QFETCH(bool, taken);
        TaskTestRoot t(QStringLiteral("tester@home.example"), QStringLiteral("xmpp.home.example"));
        auto *request = new RequestTask(t.root(), to);
        request->go();
        // An empty sender leaves the attribute out altogether instead of sending an empty one. The
        // leading space separates it from the id.
        const QString fromAttr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'%1/>").arg(fromAttr)));
        QCOMPARE(request->isDone(), taken);
        if (!taken) {
            // The spoofed answer did not use up the request.
            QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'/>")));
            QVERIFY(request->isDone() && request->success());
        }
    }

    void wrongIdNotTaken()
    {
        TaskTestRoot t;
        auto *request = new RequestTask(t.root());
        request->go();
        // aabdd is the id the next task would get, and no task holds it yet.
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabdd'/>")));
        QVERIFY(!request->isDone());
    }

    void logLines()
    {
        TaskTestRoot t;
        auto *sender = new SenderTask(t.root());
        sender->stanza = t.io().doc().createElement(QStringLiteral("presence"));
        m_log.lines.clear();
        sender->go();
        QCOMPARE(m_log.lines.size(), 1);
        QCOMPARE(m_log.lines.at(0).source, int(DebugProtocol));
        // Pins the exact layout of a log entry: a header line, the stanza and a closing bracket,
        // each ended by a newline.
        QCOMPARE(m_log.lines.at(0).text, QStringLiteral("CDevIO: outgoing: [\n<presence/>\n]\n"));
    }

    // masks is the number of masked values expected in each log line. The password in the first
    // row contains spaces and has to be replaced as one value. The one-letter secrets in the last
    // row sit at different depths and are searched for with their opening tag, because a bare
    // letter would match elsewhere in the line.
    void secretsMasked_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<int>("masks");
        QTest::newRow("auth")
            << "<iq type='set' id='a1'><query xmlns='jabber:iq:auth'><username>bob</username>"
               "<password>correct horse battery staple</password><resource>TL</resource>"
               "</query></iq>"
            << QStringList { "correct horse" } << 1;
        QTest::newRow("digest") << "<iq type='set' id='a1'><query xmlns='jabber:iq:auth'>"
                                   "<digest>48fc78be9ec8f86d8ce1c39c320c97c21d62334d</digest></query></iq>"
                                << QStringList { "48fc78be" } << 1;
        QTest::newRow("short and deep") << "<iq><query><x><y><password>a</password></y></x>"
                                           "<digest>b</digest></query></iq>"
                                        << QStringList { "<password>a<", "<digest>b<" } << 2;
    }
    void secretsMasked()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, secrets);
        QFETCH(int, masks);
        TaskTestRoot t;
        auto *sender = new SenderTask(t.root());
        sender->stanza = t.parseStanza(xml);
        new ListenerTask(t.root(), QStringLiteral("iq")); // taken, so nothing answers it
        m_log.lines.clear();
        sender->go();
        QVERIFY(t.inject(xml));
        // The same XML passes through twice, once sent and once received, so there is one line
        // each way and both have to be masked.
        QCOMPARE(m_log.lines.size(), 2);
        QVERIFY(m_log.lines.at(0).text.startsWith(QLatin1String("CDevIO: outgoing: [\n")));
        QVERIFY(m_log.lines.at(1).text.startsWith(QLatin1String("CDevIO: incoming: [\n")));
        for (const LogLine &line : m_log.lines) {
            for (const QString &secret : secrets)
                QVERIFY2(!line.text.contains(secret), qPrintable(line.text));
            QCOMPARE(line.text.count(QLatin1String(">********<")), masks);
        }
        // Only the log copy is masked.
        QCOMPARE(t.takeSent(), TaskTestRoot::canonical(xml));
    }

    // An empty password element merely names a field of the registration form. With no text inside
    // there is nothing to hide, and the log shows the element as it came.
    void emptyPasswordFieldNotMasked()
    {
        TaskTestRoot t;
        m_log.lines.clear();
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='r'><query xmlns='jabber:iq:register'>"
                                        "<username/><password/></query></iq>")));
        QVERIFY(!m_log.lines.isEmpty());
        QVERIFY(m_log.lines.at(0).text.contains(QLatin1String("<password/>")));
    }

    void childNotifications()
    {
        TaskTestRoot t;
        QSignalSpy added(t.root(), &CJTask::childAdded);
        QSignalSpy removed(t.root(), &CJTask::childRemoved);

        CJTask *seenId = nullptr;
        QString announcedId;
        // The slot runs before the constructor call returns, so it must not count on the derived
        // part of a subclass. The id is already set by then, which the slot proves by reading it.
        connect(t.root(), &CJTask::childAdded, this, [&](CJTask *child) {
            seenId = qobject_cast<CJTask *>(child);
            announcedId = child->id();
        });
        auto *container = new CJTask(t.root());
        QCOMPARE(added.size(), 1);
        QCOMPARE(seenId, container);
        QCOMPARE(announcedId, QStringLiteral("aabcd"));

        // Children of the container are the container's business.
        QSignalSpy containerRemoved(container, &CJTask::childRemoved);
        new RequestTask(container);
        new RequestTask(container);
        QCOMPARE(added.size(), 1);

        container->deleteLater();
        QTRY_COMPARE(removed.size(), 1);
        // The container is gone by now, so the recorded pointer is good for comparison but must
        // not be followed.
        QCOMPARE(removed.at(0).at(0).value<CJTask *>(), container);
        // The two requests died along with their container, which announces nothing for them.
        QCOMPARE(containerRemoved.size(), 0);
    }

    // The meddler is offered the stanza first and destroys the victim that was next in line. The
    // offer must pass over the dead task and still reach the taker behind it.
    void offerSurvivesTreeChanges()
    {
        TaskTestRoot t;
        auto *meddler = new MeddlingTask(t.root());
        auto *victim = new ListenerTask(t.root(), QStringLiteral("message"));
        auto *taker = new ListenerTask(t.root(), QStringLiteral("message"));
        meddler->victim = victim;

        QVERIFY(t.inject(QStringLiteral("<message id='m1'/>")));
        QVERIFY(meddler->victim.isNull());
        QCOMPARE(taker->taken, QStringList { "m1" });
        QVERIFY(meddler->spawned);

        // The listener added during the previous offer takes part in this one like any other task.
        QVERIFY(t.inject(QStringLiteral("<presence id='p1'/>")));
        QCOMPARE(meddler->spawned->taken, QStringList { "p1" });
    }

    // The request comes before the listener and takes the first reply. Once the deferred deletion
    // has removed it, the same stanza falls through to the listener.
    void finishInsideTakeWithDeferredDelete()
    {
        TaskTestRoot t;
        auto *request = new RequestTask(t.root());
        auto *listener = new ListenerTask(t.root(), QStringLiteral("iq"));
        connect(request, &CJTask::finished, this, [](CJTask *task) { task->deleteLater(); });
        request->go();
        QPointer<CJTask> guard(request);
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'/>")));
        QVERIFY(listener->taken.isEmpty());
        QVERIFY(guard);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'/>")));
        QCOMPARE(listener->taken, QStringList { "aabcd" });
    }

    void dropDisposable()
    {
        TaskTestRoot t;
        QPointer<CJTask> kept = new KeptTask(t.root());
        QPointer<CJTask> listener = new ListenerTask(t.root(), QStringLiteral("message"));
        QPointer<CJTask> container = new CJTask(t.root());
        QPointer<CJTask> request = new RequestTask(container);

        t.io().dropDisposable();
        QVERIFY(listener && container && request); // deferred, never at once
        QTRY_VERIFY(listener.isNull());
        // The container is deleted in the same round of events as the listener, so no further wait
        // is needed, and it takes the nested request along.
        QVERIFY(container.isNull());
        QVERIFY(request.isNull());
        QVERIFY(kept);
        QCOMPARE(t.io().findTask(QStringLiteral("KeptTask")), kept.data());
        QCOMPARE(t.root()->children().size(), 1);
    }

    void findChildByExactClass()
    {
        TaskTestRoot t;
        auto *container = new CJTask(t.root());
        auto *request = new RequestTask(t.root());
        QCOMPARE(t.root()->findChild(QStringLiteral("CJTask")), container);
        QCOMPARE(t.io().findTask(QStringLiteral("RequestTask")), request);
        // The whole class name has to match; a leading part of it finds nothing.
        QVERIFY(t.io().findTask(QStringLiteral("Request")) == nullptr);
        QVERIFY(t.io().findTask(QStringLiteral("ListenerTask")) == nullptr);
        QCOMPARE(t.root()->findById(request->id()), request);
        // The root's own id is empty, yet a search for an empty id must not return the root or
        // anything else.
        QVERIFY(t.root()->findById(QString()) == nullptr);
        // The search covers the tree below the task it is called on, and the request is a sibling
        // of the container.
        QVERIFY(container->findById(request->id()) == nullptr);
    }

    // Fixes the defaults that subclasses build on: disposable, not persistent, no text form, and
    // no stanza taken.
    void baseTask()
    {
        TaskTestRoot t;
        CJTask *task = new CJTask(t.root());
        QCOMPARE(task->parentTask(), t.root());
        QCOMPARE(task->io(), &t.io());
        QVERIFY(task->isDisposable());
        QVERIFY(!task->isPersistent());
        QVERIFY(task->toString().isEmpty());
        QVERIFY(!task->fromString(QStringLiteral("x")));
        QVERIFY(!task->take(t.parseStanza(QStringLiteral("<message/>"))));
        task->setError(QStringLiteral("why"));
        task->finish(false);
        QVERIFY(task->isDone() && !task->success());
        QCOMPARE(task->errorText(), QStringLiteral("why"));
    }

    void ioOwnsTree()
    {
        auto io = std::make_unique<CDevIO>();
        QPointer<CJTask> container = new CJTask(io->root());
        QPointer<CJTask> request = new RequestTask(container);
        // No event loop runs between this line and the checks, so the io has to delete its whole
        // tree at once.
        io.reset();
        QVERIFY(container.isNull());
        QVERIFY(request.isNull());
    }

private:
    LogCapture m_log;
};

// The main function made here provides a QCoreApplication, whose event loop the QTRY checks need
// to carry out deferred deletions.
QTEST_GUILESS_MAIN(TestCJTask)
#include "tst_cjtask.moc"
