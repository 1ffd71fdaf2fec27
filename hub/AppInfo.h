#pragma once
#include <QString>

namespace HubInfo {
// The application title the about box and the service use.
inline const QString AppTitle = QStringLiteral("系统服务器");
inline const QString ProgId = QStringLiteral("RuvServer.FDServer");
// The class identifier shared by the server's registration and the clients.
inline const QString ClassId = QStringLiteral("{6E3A1C52-58F4-4C1B-9B0F-6D2B7A4E1F11}");
QString versionText();
}
