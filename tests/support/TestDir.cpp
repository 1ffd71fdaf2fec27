/*
 * Gives a test its own program folder and settings store by redirecting an environment variable
 * and the program folder setting, and puts the variable back on destruction.
 */
#include "TestDir.h"

#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestDir::TestDir()
    : m_oldRegistry(qgetenv("MEMBER_REGISTRY"))
    , m_hadRegistry(qEnvironmentVariableIsSet("MEMBER_REGISTRY"))
{
    qputenv("MEMBER_REGISTRY", registryPath().toUtf8());
    ProgramFolder::set(path());
}

TestDir::~TestDir()
{
    // qgetenv returns an empty value both for an unset and for an empty variable, so the flag
    // decides between restoring and unsetting.
    if (m_hadRegistry)
        qputenv("MEMBER_REGISTRY", m_oldRegistry);
    else
        qunsetenv("MEMBER_REGISTRY");
}

QString TestDir::file(const QString& relative) const
{
    // Backslashes are accepted too: Data\Mobile.db becomes Data/Mobile.db under the folder.
    QString rel = relative;
    rel.replace(u'\\', u'/');
    return m_dir.path() + u'/' + rel;
}

void TestDir::write(const QString& relative, const QByteArray& bytes) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The environment variable takes precedence over the path compiled in.
QString buildDir() { return qEnvironmentVariable("MEMBER_BUILD_DIR", QStringLiteral(MEMBER_BUILD_DIR_DEFAULT)); }
QString stageDir() { return qEnvironmentVariable("MEMBER_STAGE_DIR", QStringLiteral(MEMBER_STAGE_DIR_DEFAULT)); }
QString sourceDir() { return qEnvironmentVariable("MEMBER_SOURCE_DIR", QStringLiteral(MEMBER_SOURCE_DIR_DEFAULT)); }
