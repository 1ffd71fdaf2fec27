#pragma once
// One field value as it travels between the account set, the server, the wire
// and the client data sets. Field types follow the Jet column types.
#include "Currency.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <variant>

enum class FieldType : std::uint8_t {
    Unknown = 0,
    AutoInc = 1,  // AutoNumber
    Integer = 2,  // Long Integer
    Double = 3,
    Currency = 4,
    Text = 5,     // Text(n)
    Memo = 6,
    DateTime = 7,
    Boolean = 8,
    Blob = 9,     // OLE Object (pictures)
};

QString fieldTypeName(FieldType t);
// "INTEGER", "VARCHAR(50)", "CURRENCY", "DATETIME", "BOOLEAN", "TEXT", "BLOB",
// "DOUBLE"/"REAL" -> type and, for text, its width (0 when none).
FieldType fieldTypeFromDecl(const QString& declType, int* width = nullptr);

class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, Currency, QString, QDateTime, bool, QByteArray>;

    Value() = default;
    Value(std::int64_t v) : m_v(v) {}
    Value(int v) : m_v(std::int64_t(v)) {}
    Value(double v) : m_v(v) {}
    Value(Currency v) : m_v(v) {}
    Value(const QString& v) : m_v(v) {}
    Value(const char* v) : m_v(QString::fromUtf8(v)) {}
    Value(const QDateTime& v) : m_v(v) {}
    Value(const QDate& v) : m_v(QDateTime(v, QTime(0, 0))) {}
    Value(bool v) : m_v(v) {}
    Value(const QByteArray& v) : m_v(v) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    const Storage& storage() const { return m_v; }

    bool isInteger() const { return std::holds_alternative<std::int64_t>(m_v); }
    bool isDouble() const { return std::holds_alternative<double>(m_v); }
    bool isCurrency() const { return std::holds_alternative<Currency>(m_v); }
    bool isText() const { return std::holds_alternative<QString>(m_v); }
    bool isDateTime() const { return std::holds_alternative<QDateTime>(m_v); }
    bool isBool() const { return std::holds_alternative<bool>(m_v); }
    bool isBlob() const { return std::holds_alternative<QByteArray>(m_v); }

    // Conversions as the platform's fields do them (null gives 0, "", false,
    // an invalid date); a text that is not a number gives 0.
    std::int64_t toInt() const;
    double toDouble() const;
    Currency toCurrency() const;
    QString toString() const;     // dates as "YYYY-MM-DD HH:MM:SS", Currency shortest, bool "True"/"False"
    QDateTime toDateTime() const;
    bool toBool() const;
    QByteArray toBlob() const;

    // Converts to the stored form of a column type (for binding and for the
    // wire); throws std::invalid_argument when the value cannot be one.
    Value coerced(FieldType t) const;

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    Storage m_v;
};
