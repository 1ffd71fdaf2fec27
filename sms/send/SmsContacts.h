#pragma once
// The contact lists of Data/Mobile.db without widgets: MClient (to send to)
// and MNClient (never to send to), the import of members' mobile numbers,
// the message text with its salutation and the length counter.
#include "SqliteDb.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct Contact {
    qint64 key = 0;   // Aut_ID (the row id): two identical rows stay apart
    QString CID, CName, CType, CSex, CTel, Remark;
    bool isSel = false;
};

namespace SmsContacts {

inline const QString SendTable = QStringLiteral("MClient");
inline const QString NoSendTable = QStringLiteral("MNClient");

// Indexes on CTel of both lists (a file made before them gets them here).
void EnsureIndexes(SqliteDb& db);

// Every row of MClient or MNClient in list order.
std::vector<Contact> Load(const SqliteDb& db, const QString& table);
std::optional<Contact> Find(const SqliteDb& db, qint64 key);
// The number is on the do-not-send list (compared without case).
bool IsDoNotSend(const SqliteDb& db, const QString& tel);
void Delete(SqliteDb& db, const QString& table, qint64 key);
void DeleteAll(SqliteDb& db, const QString& table);
// Copies the contact to MNClient and deletes it from MClient, as one step.
void MoveToDoNotSend(SqliteDb& db, qint64 key);
void SetSelected(SqliteDb& db, qint64 key, bool on);
void SetAllSelected(SqliteDb& db, bool on);
// "Select distinct CType from MClient".
QStringList ContactTypes(const SqliteDb& db);

// Length in bytes of the text in the Chinese ANSI code page (GBK): a Chinese
// character counts 2.
int AnsiLength(const QString& text);
// A number the import takes: not empty, 11 bytes, not starting with "0", no "-".
bool IsImportableMobile(const QString& tel);

// The salutation and the text for one contact (empty without a contact).
QString BuildMessageText(const Contact* contact, bool withSalutation, const QString& memo);
// "可输入50汉字，已输入" + byte length + "字".
QString CounterCaption(const QString& memo);

} // namespace SmsContacts

// Appends imported rows to MClient in one transaction, each checked against
// both lists by one indexed statement. Rows stay when a later source fails.
class ContactImporter {
public:
    explicit ContactImporter(SqliteDb& db);
    ~ContactImporter();
    // True when the row became a contact.
    bool add(const QString& CID, const QString& CName, const QString& CType, const QString& CSex, const QString& CTel,
             const QString& CRemark);
    // Commits what was added so far (also done by the destructor).
    void commit();
    int imported() const { return m_imported; }

private:
    void begin();
    SqliteDb& m_db;
    SqliteStatement m_insert;
    bool m_open = false;
    int m_imported = 0;
};
