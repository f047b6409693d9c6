#pragma once

#include <QString>

#include "jabber/types/Jid.h"
#include "jabber/types/OwnedList.h"

// One field of a service's registration or search form. The kind names the
// element the field travels in.
class CJabFormField
{
public:
    enum Kind {
        Username = 0,
        Nick = 1,
        Password = 2,
        Name = 3,
        First = 4,
        Last = 5,
        Email = 6,
        Address = 7,
        City = 8,
        State = 9,
        Zipcode = 10,
        Phone = 11,
        Url = 12,
        Date = 13,
        Misc = 14,
    };
    static constexpr int KindCount = 15;

    int kind() const { return m_kind; }
    const QString &value() const { return m_value; }
    // No range check: a kind outside 0..14 has no tag and no label.
    void setKind(int kind) { m_kind = kind; }
    // False, with the kind unchanged, when the tag names no kind.
    [[nodiscard]] bool setKindFromTag(const QString &tag);
    void setValue(const QString &value) { m_value = value; }

    // The element name written for this field; empty for an unknown kind.
    QString tagName() const;
    // The translated label shown to the user; empty for an unknown kind.
    QString displayName() const;

    // The kind an incoming element name stands for (exact case); -1 for none.
    static int kindFromTag(const QString &tag);

private:
    int m_kind = Misc;
    QString m_value;
};

// A service's form: where it goes, what the service says about it, the key
// to send back unchanged, and its fields in order. Copies are deep.
class CJabForm : public OwnedList<CJabFormField>
{
public:
    const Jid &jid() const { return m_jid; }
    void setJid(const Jid &jid) { m_jid = jid; }
    const QString &instructions() const { return m_instructions; }
    void setInstructions(const QString &text) { m_instructions = text; }
    const QString &key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }

private:
    Jid m_jid;
    QString m_instructions;
    QString m_key;
};
