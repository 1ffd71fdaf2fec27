#pragma once
// The card editor's rules for member rows taken from a spreadsheet: an
// imported card holds only what the editor would let it hold.
//   折扣 (Discount)   0 to 1; an empty cell (or no such column) gets what a
//                     new card gets
//   刷卡码 (P_Code)   no two cards share one (the table and the file)
//   照片 (VIPImage)   photo file names come from the card: empty, or the
//                     card's own name (card number + ".bmp")
#include "Value.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class RemoteConnection;

class MemberImportRules {
public:
    // Only the member table has these rules.
    static bool appliesTo(const QString& table);

    // Reads the swipe codes in use.
    explicit MemberImportRules(RemoteConnection& connection);

    // One typed row: `fields` names the columns of `values` (nullopt: an
    // empty cell). Returns the reason the row is refused (empty: accepted);
    // values are put in the form the card stores, and `extra` gets the
    // values to write besides the row's own.
    QString check(const QStringList& fields, std::vector<std::optional<Value>>& values,
                  std::vector<std::pair<QString, Value>>& extra) const;
    // The row is written: its swipe code is taken for the rows after it.
    void accept(const QStringList& fields, const std::vector<std::optional<Value>>& values);

private:
    QSet<QString> m_swipeCodes;
};
