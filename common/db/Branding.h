#pragma once
// The branding of the installation: the first row of DBOEM in tmp/Temp.db,
// read only.
#include <QByteArray>
#include <QString>

class SqliteDb;

struct Branding {
    QString title;        // Title
    QString version;      // Version
    QString http;         // Http: the official site
    QString about;        // About
    QByteArray aboutImg;  // AboutImg: picture file bytes
    QByteArray tImg;      // TImg: the picture on the main window

    static QString defaultPath();   // "<program folder>/tmp/Temp.db"
    // Throws (SqliteError, std::runtime_error) when the file or the table
    // cannot be read; a table without rows gives empty values.
    static Branding read(const QString& path);
    // The same from a connection the caller keeps open (the desk's OEMCon).
    static Branding read(const SqliteDb& db);
};

// Only http and https addresses are opened in a browser.
bool isWebAddress(const QString& address);
