#pragma once
// A temporary program folder for one test, with MEMBER_REGISTRY pointing at a
// settings store inside it; both are removed with the object.
#include <QString>
#include <QTemporaryDir>

class TestDir {
public:
    TestDir();
    ~TestDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const;
    QString registryPath() const { return file("registry.ini"); }
    // Writes bytes to a file under the folder (creating sub-folders).
    void write(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRegistry;
    bool m_hadRegistry;
};

// Directories the build passes to the tests.
QString buildDir();
QString stageDir();
QString sourceDir();
